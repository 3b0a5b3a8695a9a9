// Final pass of the deferred lighting pipeline: the surface colour times the summed light.

// (0.5 / width, 0.5 / height, width, height): moves the rectangle's coordinates onto texel centres.
float4 offset;

// Surface colour point-sampled, the summed light linearly filtered, both clamped (the scene
// manager sets the stages so).
sampler2D colorMap : register(s0);
sampler2D lightMap : register(s1);

float4 PS_Final(float2 uv : TEXCOORD0) : COLOR0
{
    float2 t = uv + offset.xy;
    return tex2D(colorMap, t) * tex2D(lightMap, t);
}
