// Point-light pass of the deferred lighting pipeline: one screen rectangle per light reads the
// geometry targets and writes that light's contribution. Positions come back in world units
// relative to the lower corner of the scene bounds, the frame "lightPos" is given in.

// Light position relative to the lower corner of the scene bounds (w is not read).
float4 lightPos;
float4 lightColor;
// 1 / radius²: the light fades quadratically to nothing at its radius.
float lightRadius;
// Length of the scene's diagonal: undoes the geometry pass's scaling of positions.
float maxWidth;
// (0.5 / width, 0.5 / height, width, height): moves the rectangle's coordinates onto texel centres.
float4 offset;

// Clamped and point-sampled: the scene manager sets the stages so.
sampler2D positionMap : register(s1);
sampler2D normalMap : register(s2);
sampler2D diffuseMap : register(s3);

float4 PS_PointLight(float2 uv : TEXCOORD0) : COLOR0
{
    float2 t = uv + offset.xy;
    float3 p = tex2D(positionMap, t).xyz * maxWidth;
    float3 n = tex2D(normalMap, t).xyz * 2.0 - 1.0;
    float4 kd = tex2D(diffuseMap, t);
    float3 toLight = lightPos.xyz - p;
    float3 l = normalize(toLight);
    float diffuseTerm = max(0.0, dot(n, l));
    float r2 = dot(toLight, toLight);
    float4 c = lightColor * kd * diffuseTerm * saturate(1.0 - r2 * lightRadius);
    // The pass is drawn with alpha blending on, into a cleared target: a full alpha stores the
    // contribution as computed instead of scaling it a second time.
    return float4(c.rgb, 1.0);
}
