// Point-light pass of the deferred lighting pipeline: evaluates one light against the geometry
// targets in screen space.
// Placeholder: the pass's real shader is written together with the lighting pipeline. Until then
// it contributes no light.

float4 PS_PointLight(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(0.0, 0.0, 0.0, 1.0);
}
