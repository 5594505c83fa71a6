#pragma once
// The renderer's commands of varnel-app-bench (RenderCommand.cpp).

namespace bench {

int render(int argc, char** argv);
int renderShots(int argc, char** argv);

}  // namespace bench
