// The floor under the duck: its stripes drift along the floor, a quarter of the texture each
// second, so the picture repeats every 4 seconds (brivane-render --time SECONDS shows any moment).
// The second pass adds a pulsing glow through floor_glow.fx; the scene's own picture is drawn
// from the first pass only, so the glow shows where every pass is drawn (vkmodel render).
Shader floor_stripes.tga
{
	Diffuse 0.9 0.9 0.9 1
	{
		Map floor_stripes.tga
		Repeat on
		tcMod Scroll 0.25 0
	}
	{
		Map floor_stripes.tga
		FXFile floor_glow.fx
		Blend One One
	}
}
