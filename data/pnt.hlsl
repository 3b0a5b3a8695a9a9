// Geometry pass of the deferred lighting pipeline. The vertex shader places the mesh and hands
// the pixel shader its world position (relative to the scene bounds and scaled into 0..1), its
// world normal and the material's diffuse colour; the pixel shader writes the four geometry
// targets at once: surface colour, normalised position, encoded normal and diffuse colour.

float4x4 worldViewProj : WorldViewProjection;
float4x4 world : World;
float4x4 worldInverseTranspose : WorldInverseTranspose;
// xyz: the lower corner of the scene bounds (w is not read).
float4 minVertPos;
// 1 / length of the scene's diagonal.
float maxWidth;
float4 materialDiffuse;
// Moves the texture coordinates as the mesh's material says (identity without one): rows 0 and 1
// map u and v, row 3 adds the offset.
float4x4 uvTransform;

// Sampled with linear filtering (the scene manager sets the stage state).
sampler2D colorMap : register(s0);

struct VS_INPUT
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct VS_OUTPUT
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 scaledPos : TEXCOORD1;
    float3 normal : TEXCOORD2;
    float4 diffuse : TEXCOORD3;
};

VS_OUTPUT VS_Transform(VS_INPUT input)
{
    VS_OUTPUT output;
    float4 p = float4(input.position, 1.0);
    output.position = mul(p, worldViewProj);
    output.uv = mul(float4(input.uv, 0.0, 1.0), uvTransform).xy;
    output.scaledPos = (mul(p, world).xyz - minVertPos.xyz) * maxWidth;
    output.normal = normalize(mul(input.normal, (float3x3)worldInverseTranspose));
    output.diffuse = float4(materialDiffuse.rgb, 1.0);
    return output;
}

struct PS_INPUT
{
    float2 uv : TEXCOORD0;
    float3 scaledPos : TEXCOORD1;
    float3 normal : TEXCOORD2;
    float4 diffuse : TEXCOORD3;
};

struct PS_OUTPUT
{
    float4 color : COLOR0;
    float4 position : COLOR1;
    float4 normal : COLOR2;
    float4 diffuse : COLOR3;
};

PS_OUTPUT PS_PNT(PS_INPUT input)
{
    PS_OUTPUT output;
    float4 c = tex2D(colorMap, input.uv);
    output.color = float4(c.rgb, 1.0);
    output.position = float4(input.scaledPos, 1.0);
    output.normal = float4((normalize(input.normal) + 1.0) * 0.5, 1.0);
    output.diffuse = input.diffuse;
    return output;
}
