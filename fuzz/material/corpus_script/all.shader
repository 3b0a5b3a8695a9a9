Shader every
{
	NoCollide
	NoBlock
	NoCull
	NoLight
	NoFog
	Mask
	Flat
	Ambient 0.1 0.2 0.3 1
	Specular 1 1 1 1
	Emission 0 0 0 0
	Shininess 12
	{
		Cull Front
		Alpha Greater 0.5
		Blend SrcAlpha InvSrcAlpha
		Depth LEqual
		DepthTest on
		DepthWrite off
		tcGen Sphere
		tcMod Stretch Sin 1 0.1 0 2
		tcMod Turb Sin 0 0.05 0 1
		tcMod Grow 0.5 0.5 2
		tcMod Transform 1 0 0 1
		tcID 1
		RGBGen Wave Program 1 2 1 0
		Map a.tga 1
		CubeMap sky.dds
		VolumeMap fog.dds
		LightMap l.tga
		BumpMap b.tga
		SpecularMap s.tga
		Nearest true
		Repeat false
		Mipmap off
		Compress no
		Animap 4 f0.tga f1.tga
		TexBind
		PolyMode Line
		PointSize 2
		LineWidth 3
		FX 2
		FXFile glow.fx
		VHL glow.vhl
		DepthBias 0.01
		TexFilter Anisotropic
		TexAddress Border
		BorderColor RGBA(1,2,3,4)
	}
	{
		19 DstColor Zero
		RGBGen RGB RGB(255,128,0)
	}
}
