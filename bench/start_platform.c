/* The least a program that uses the component runtime does: load
 * libkaplatform.so (found beside this program through its run path) and
 * say so. The whole-process reference for the command's start-up. */
#include <dlfcn.h>
#include <stdio.h>

int main(void) {
  void* platform = dlopen("libkaplatform.so", RTLD_NOW | RTLD_LOCAL);
  if (!platform) {
    fprintf(stderr, "start_platform: %s\n", dlerror());
    return 1;
  }
  puts("platform loaded");
  return 0;
}
