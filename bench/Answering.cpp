// The cost of keeping the window answering through the writes of a kit: the ten kit files
// written into a held staging folder as Install writes them (WritePayloadFile: in pieces, the
// program's windows answering between them, here a window of its own) against the same writes
// without it (each file in one write through the same kind of stream, nothing answered), ROUNDS
// rounds interleaved. Prints the medians with min and max, and the ratio taken pair by pair.
//   answering ROUNDS FOLDER   (FOLDER: where the staging folder is made, e.g. C:\bench)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Clock.h"
#include "forms/Application.h"
#include "mainUnit.h"

namespace {

// The kit written once into a new staging folder at place, answering or not; its milliseconds, or
// a negative number where a write failed. The folder is cleared away again afterwards.
double WriteKit(const std::string& place, bool answering) {
    safety::TFolderPlace where;
    safety::TPrivateFolder folder;
    if (!where.TryTake(place) || !folder.TryCreate(where)) return -1;
    bool written = true;
    const double start = Now();
    if (answering) {
        forms::TLongWork work(nullptr, "writing the setup files", KitSize());
        for (const TPayloadFile& entry : PayloadFiles) written = !WritePayloadFile(entry, folder, work) && written;
    } else {
        for (const TPayloadFile& entry : PayloadFiles) {
            forms::TFileStream stream(folder, entry.Name);
            written = !stream.Created() && !stream.WriteBuffer(entry.Bytes, entry.Size) && written;
        }
    }
    const double took = Now() - start;
    for (const TPayloadFile& entry : PayloadFiles) written = folder.TryDeleteOwn(entry.Name) && written;
    written = folder.TryRemove() && written;
    return written ? took : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    if (rounds < 1) return 2;
    const std::string place = std::string(argc > 2 ? argv[2] : "C:\\bench") + "\\QuorvaneTemp";
    // A window on the screen, whose messages the answering writes handle.
    if (forms::Application->Initialize()) return 2;
    HWND window = CreateWindowA("STATIC", "answering", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 220, 86, 363, 325, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!window) return 2;
    std::vector<double> answering, plain, ratio;
    (void)WriteKit(place, false);  // once unmeasured: the file system's first touch of the folder
    for (int round = 0; round < rounds; ++round) {
        // In turns, each first every other round.
        const bool answeringFirst = round % 2 == 0;
        const double first = WriteKit(place, answeringFirst), second = WriteKit(place, !answeringFirst);
        if (first < 0 || second < 0) {
            std::fprintf(stderr, "a write failed in round %d\n", round);
            return 1;
        }
        answering.push_back(answeringFirst ? first : second);
        plain.push_back(answeringFirst ? second : first);
        ratio.push_back(answering.back() / plain.back());
    }
    std::printf("| the kit's writes (%.0f bytes) | %.1f ms (%.1f to %.1f) | %.1f ms (%.1f to %.1f) | %.3f |\n",
                static_cast<double>(KitSize()), Median(answering), *std::min_element(answering.begin(), answering.end()),
                *std::max_element(answering.begin(), answering.end()), Median(plain),
                *std::min_element(plain.begin(), plain.end()), *std::max_element(plain.begin(), plain.end()),
                Median(ratio));
    DestroyWindow(window);
    return 0;
}
