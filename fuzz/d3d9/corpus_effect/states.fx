technique { pass { ZEnable = <x>; Sampler[3] = (s); VertexShader = NULL; } }
/* c */ #define A 1
