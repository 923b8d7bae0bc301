// A bare expat parse of one file with empty handlers, in 1 MiB chunks: the floor
// against which reading a library end to end is measured (bench/scan_end_to_end.sh).
// It includes nothing of Qt, whose version tag would load the Qt library and raise
// the floor's memory by some MiB; so the parser is freed by hand, on the one way out.
// Usage: ExpatParseFile FILE

#include <expat.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

void EmptyStart(void*, const XML_Char*, const XML_Char**) {}
void EmptyEnd(void*, const XML_Char*) {}
void EmptyText(void*, const XML_Char*, int) {}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: ExpatParseFile FILE\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, EmptyStart, EmptyEnd);
    XML_SetCharacterDataHandler(parser, EmptyText);
    std::vector<char> buffer(1 << 20);
    long long bytes = 0;
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        bytes += static_cast<long long>(got);
        const bool last = got < buffer.size();
        if (XML_Parse(parser, buffer.data(), static_cast<int>(got), last ? 1 : 0) ==
            XML_STATUS_ERROR) {
            std::fprintf(stderr, "%s\n", XML_ErrorString(XML_GetErrorCode(parser)));
            ok = false;
            break;
        }
        if (last)
            break;
    }
    XML_ParserFree(parser);
    std::fclose(file);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld bytes in %.3f s (%.0f MB/s)\n", bytes, seconds,
                static_cast<double>(bytes) / seconds / 1e6);
    return ok ? 0 : 1;
}
