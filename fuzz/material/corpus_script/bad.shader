Shader a
{
 Diffuse 1 1
 NoDraw
 {
  Map x.tga
  Blend SrcAlpha InvSrcAlpha
  bogus 1
  tcMod Rotate 45
  RGBGen Wave Sin 0.5 0.5 0 1
 }
}
Map y.tga
