// A compiled installer stand-in: writes "args:N" (its argument count) to the file named by
// KV_INSTALLER_MARKER, through a temporary name so that the file appears complete.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char**) {
    const char* marker = std::getenv("KV_INSTALLER_MARKER");
    if (marker == nullptr) return 2;
    const std::string part = std::string(marker) + ".part";
    std::FILE* f = std::fopen(part.c_str(), "w");
    if (f == nullptr) return 1;
    std::fprintf(f, "args:%d\n", argc - 1);
    if (std::fclose(f) != 0) return 1;
    return std::rename(part.c_str(), marker) == 0 ? 0 : 1;
}
