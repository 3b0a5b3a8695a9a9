// vkmodel render: the material preview (render.cpp).
#pragma once

// argv holds the arguments after "render"; returns the exit status its --help lists.
int RenderMain(int argc, char** argv);
