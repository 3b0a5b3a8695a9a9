// Every construct the effect reader takes: parameter types, semantics, annotations,
// initial values, textures, sampler_state blocks, techniques and passes with render, sampler
// and stage states, compile statements with and without arguments, NULL shaders.
float4x4 WorldViewProj : WorldViewProjection < string UIWidget = "None"; >;
row_major float4x3 Bones[2] : BONES;
float4 Tint : DIFFUSE < string UIName = "Tint colour"; float UIMin = 0.0; float UIMax = 1.0; > = {1.0, 0.5, 0.25, 1.0};
float Gain = 2.0;
int Mode = 3;
bool UseTexture = true;
float2 Offsets[3] = {float2(1, 2), float2(3, 4), float2(5, 6)};
matrix<float, 3, 3> Basis;
shared float Shared : TIME;
string Notes = "plain text";
static float Hidden = 7.0;

texture DiffuseTex : TEXTURE0 < string ResourceName = "stone.dds"; int Levels = 1; >;
textureCUBE EnvTex;

sampler2D DiffuseSampler = sampler_state {
  Texture = <DiffuseTex>;
  MinFilter = Point; MagFilter = POINT; MipFilter = None;
  AddressU = Clamp; AddressV = D3DTADDRESS_CLAMP;
  BorderColor = 0xFF00FF00;
};
samplerCUBE EnvSampler = sampler_state { Texture = (EnvTex); };

// A structure-typed global is HLSL's business only: no parameter.
struct LightRecord { float4 pos; float4 color; };
LightRecord SceneLight;

struct VSOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
};

VSOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0) {
  VSOut o;
  o.pos = mul(pos, WorldViewProj);
  o.uv = uv + Offsets[1];
  return o;
}

float4 PS(float2 uv : TEXCOORD0, uniform float scale) : COLOR0 {
  float4 c = UseTexture ? tex2D(DiffuseSampler, uv) : float4(1, 1, 1, 1);
  return c * Tint * Gain * scale;
}

float4 PSEnv(float3 dir : TEXCOORD0) : COLOR {
  return texCUBE(EnvSampler, dir);
}

technique Main < string Category = "lit"; int Order = 1; > {
  pass Base < float Weight = 0.5; > {
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS(1.0);
    ZEnable = true;
    ZWriteEnable = false;
    ZFunc = LessEqual;
    CullMode = None;
    AlphaBlendEnable = TRUE;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    ColorWriteEnable = Red | Green | Blue;
    FogStart = 2.5;
    AlphaRef = <Mode>;
  }
  pass Glow {
    VertexShader = NULL;
    PixelShader = compile ps_2_0 PS(0.5);
    Sampler[0] = (DiffuseSampler);
    ColorOp[0] = Modulate;
    ColorArg1[0] = Texture | Complement;
    MinFilter[1] = Linear;
    Texture[1] = <DiffuseTex>;
  }
}

technique Fallback {
  pass {
    PixelShader = compile ps_2_0 PSEnv();
  }
}
