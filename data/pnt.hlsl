// Geometry pass of the deferred lighting pipeline: transforms the model and writes the four
// geometry targets (surface colour, normalised position, encoded normal, diffuse colour).
// Placeholder: the pass's real shader is written together with the lighting pipeline. Until then
// it passes the position through and writes constant targets.

float4x4 WorldViewProj;

struct VS_OUTPUT
{
    float4 Position : POSITION;
};

VS_OUTPUT VS_Transform(float4 position : POSITION)
{
    VS_OUTPUT output;
    output.Position = mul(position, WorldViewProj);
    return output;
}

struct PS_OUTPUT
{
    float4 Colour : COLOR0;
    float4 Position : COLOR1;
    float4 Normal : COLOR2;
    float4 Diffuse : COLOR3;
};

PS_OUTPUT PS_PNT()
{
    PS_OUTPUT output;
    output.Colour = float4(1.0, 1.0, 1.0, 1.0);
    output.Position = float4(0.0, 0.0, 0.0, 1.0);
    output.Normal = float4(0.5, 0.5, 1.0, 1.0);
    output.Diffuse = float4(1.0, 1.0, 1.0, 1.0);
    return output;
}
