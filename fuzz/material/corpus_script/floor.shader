// The floor under the duck: its stripes drift along the floor, a quarter of the texture each
// second, so the picture repeats every 4 seconds (brivane-render --time SECONDS shows any moment).
Shader floor_stripes.tga
{
	Diffuse 0.9 0.9 0.9 1
	{
		Map floor_stripes.tga
		Repeat on
		tcMod Scroll 0.25 0
	}
}
