// The floor's glow: a second pass over the lit stripes that adds the stripes' own colour once
// more, scaled by a pulse, so the bands brighten and dim while they drift. The drift is the
// first pass's scroll (a quarter of the texture a second along u) and the pulse repeats every
// 2 seconds, so the floor as a whole still repeats every 4 seconds.
//
// The engine fills the parameters by their semantics: the object's WorldViewProjection, the
// material clock (Time, seconds) and the pass's own map (Texture0).

float4x4 WorldViewProj : WorldViewProjection;
float Clock : Time;
texture Stripes : Texture0;

// How much of the stripes' colour is added at the pulse's height, and the share of that which
// stays at its low point (the glow never quite goes out).
float Gain = 0.45;
float Low = 0.3;

sampler2D StripeSampler = sampler_state {
  Texture = <Stripes>;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = Linear;
  AddressU = Wrap;
  AddressV = Wrap;
};

struct GlowVertex {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
};

GlowVertex GlowVS(float4 pos : POSITION, float2 uv : TEXCOORD0) {
  GlowVertex o;
  o.pos = mul(pos, WorldViewProj);
  // Only the fraction moves a repeating texture; keeping it below 1 keeps equal moments of
  // different periods exactly equal.
  o.uv = uv + float2(frac(Clock * 0.25), 0.0);
  return o;
}

float4 GlowPS(float2 uv : TEXCOORD0) : COLOR0 {
  // 0 .. 1 over a 2-second period, then lifted so that its low point is Low.
  float wave = 0.5 + 0.5 * sin(6.2831853 * frac(Clock * 0.5));
  float pulse = Low + (1.0 - Low) * wave;
  float3 stripes = tex2D(StripeSampler, uv).rgb;
  return float4(stripes * (Gain * pulse), 1.0);
}

technique Glow {
  pass Add {
    VertexShader = compile vs_2_0 GlowVS();
    PixelShader = compile ps_2_0 GlowPS();
    // Added on top of what the first pass drew, without writing depth. That pass placed the
    // floor with the fixed-function transform, this one with the combined matrix: the two depths
    // differ in their last bits, so this one is pulled a little towards the eye to pass the test
    // everywhere on the floor.
    AlphaBlendEnable = true;
    SrcBlend = One;
    DestBlend = One;
    ZEnable = true;
    ZFunc = LessEqual;
    ZWriteEnable = false;
    DepthBias = -0.00001;
    SlopeScaleDepthBias = -1.0;
  }
}
