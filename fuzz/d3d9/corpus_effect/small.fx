float4 Tint = {1, 1, 1, 1};
texture Tex;
sampler2D Smp = sampler_state { Texture = <Tex>; AddressU = Clamp; };
float4 PS(float2 uv : TEXCOORD0, uniform float k) : COLOR { return tex2D(Smp, uv) * Tint * k; }
technique T { pass P { PixelShader = compile ps_2_0 PS(0.5); SrcBlend = One; ColorWriteEnable = Red|Blue; } }
