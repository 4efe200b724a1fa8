// karvel-pack's entry point.
#include "pack.h"

int main(int argc, char** argv) {
  use_pack_console();
  run_pack(argc, argv);
}
