// Final pass of the deferred lighting pipeline: multiplies the surface colour by the summed
// light.
// Placeholder: the pass's real shader is written together with the lighting pipeline. Until then
// it shows the surface colour unlit.

sampler ColourTarget : register(s0);

float4 PS_Final(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(ColourTarget, uv);
}
