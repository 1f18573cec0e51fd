// The kit is checked before it is written: a copy of the image with one byte changed in a kit
// file, or in the digests the build stored, writes nothing, starts nothing and says so.
#include <cstdint>
#include <cstring>

#include "safety/KitCheck.h"
#include "support/Kit.h"

namespace driver {
namespace {

using KitCheck = KitTest;

TEST_F(KitCheck, ADamagedImageWritesAndStartsNothingAndNamesTheFile) {
    const std::string image = ReadFileBytes(ProbeInstallExe());
    ASSERT_GT(image.size(), 1185792u);
    const struct { const char* file; bool inDigest; } cases[] = {
        {"_inst32i.ex_", false},  // the first written
        {"Setup.ins", false},      // one in the middle
        {"Setup.pkg", false},      // the last written
        {"_setup.dll", true},      // its stored digest, not its bytes
    };
    for (const auto& c : cases) {
        const std::string content = KitFile(c.file);
        std::string damaged = image;
        std::size_t at = std::string::npos;
        if (c.inDigest) {
            std::uint32_t digest = safety::Crc32c(content.data(), content.size());
            char bytes[4];
            std::memcpy(bytes, &digest, 4);
            at = damaged.find(std::string(bytes, 4));
            ASSERT_NE(at, std::string::npos) << c.file << ": its digest is not in the image";
            ASSERT_EQ(damaged.find(std::string(bytes, 4), at + 1), std::string::npos) << "the digest is not unique";
        } else {
            at = damaged.find(content);
            ASSERT_NE(at, std::string::npos) << c.file << " is not in the image";
            at += content.size() / 2;
        }
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        const std::string folder = MakeDir(base + "\\" + c.file + (c.inDigest ? "-digest" : "-bytes"));
        WriteFileBytes(folder + "\\Install.exe", damaged);
        ASSERT_EQ(FileSize(folder + "\\Install.exe"), static_cast<std::int64_t>(damaged.size())) << "the fixture";

        Process program(folder + "\\Install.exe");
        HWND form = StartAndInstall(program);
        ASSERT_TRUE(form) << c.file << ": a damaged image still shows its window";
        HWND box = WaitErrorBox(program);
        ASSERT_TRUE(box) << c.file;
        EXPECT_EQ(Text(box), "Install");
        EXPECT_EQ(DialogText(box), std::string("The installation programme is damaged (") + c.file +
                                       " does not match). Please download it again.");
        EXPECT_TRUE(ListNames(Staging()).empty()) << c.file << ": something was written";
        DismissAndCloseAfterFailedInstall(program, form, box);
        EXPECT_FALSE(Exists(Staging()));
    }
    Sleep(500);  // a started Setup.exe records itself at once
    EXPECT_EQ(ReadFileBytes(log), "<missing>") << "Setup.exe was started";
}

}  // namespace
}  // namespace driver
