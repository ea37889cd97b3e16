// Tag reads through the player: the stream's and a file's tags, the
// second try between ID3v1 and ID3v2, the picture decoded into a bitmap the
// player owns, the A twins' own buffers and errors, reads racing playback
// and each other, and reads of a file cut under them.
#include "tests/audio/player/PlayerTestSupport.h"
#include "tests/audio/player/PlayerThreadSupport.h"
#include "platform/DeviceContext.h"

#include <algorithm>
#include <barrier>
#include <fstream>
#include <unistd.h>

using namespace playertest;
using namespace libQEAudio;

namespace {

std::string Cover()
{
    return audiotest::MakeFixture("tag-cover.png",
                                  "ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=12x10 "
                                  "-frames:v 1 -pix_fmt rgb24 -f image2 %o");
}

// MP3s of one second: ID3v2 only (with a PNG cover), ID3v1 only, none.
std::string Mp3WithId3v2()
{
    const std::string cover = Cover();
    return audiotest::MakeFixture(
        "tags-v2.mp3",
        "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 -i '" + cover +
            "' -map 0:a -map 1:v -c:a libmp3lame -b:a 64k -c:v copy -id3v2_version 3 -write_id3v1 0 "
            "-metadata title=Song -metadata artist=Singer -metadata album=Record "
            "-metadata:s:v comment='Cover (front)' -fflags +bitexact -f mp3 %o");
}
std::string Mp3WithId3v1()
{
    return audiotest::MakeFixture("tags-v1.mp3",
                                  "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame "
                                  "-b:a 64k -id3v2_version 0 -write_id3v1 0 -fflags +bitexact -f mp3 %o && "
                                  "python3 -c 'import sys; f=lambda s,n: s.encode().ljust(n, b\"\\0\"); "
                                  "sys.stdout.buffer.write(b\"TAG\"+f(\"Oldtitle\",30)+f(\"Oldartist\",30)+f(\"\",30)"
                                  "+f(\"1999\",4)+f(\"\",30)+bytes([255]))' >> %o");
}
std::string Mp3WithoutTags()
{
    return audiotest::MakeFixture("tags-none.mp3",
                                  "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 "
                                  "-c:a libmp3lame -b:a 64k -id3v2_version 0 -write_id3v1 0 "
                                  "-fflags +bitexact -f mp3 %o");
}

// A cover of noise (about 200 KB: it does not compress), and a song of one
// second carrying it, whose tags are most of the file.
std::string BigCover()
{
    return audiotest::MakeFixture("tag-noise-cover.png",
                                  "python3 -c 'import random,sys; random.seed(1); "
                                  "sys.stdout.buffer.write(random.randbytes(256*256*3))' | "
                                  "ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgb24 -s 256x256 -i - "
                                  "-frames:v 1 -f image2 %o");
}
std::string Mp3WithBigCover()
{
    return audiotest::MakeFixture("tags-noise-cover.mp3",
                                  "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 -i '" +
                                      BigCover() +
                                      "' -map 0:a -map 1:v -c:a libmp3lame -b:a 64k -c:v copy -id3v2_version 3 "
                                      "-write_id3v1 0 -metadata title=Song -fflags +bitexact -f mp3 %o");
}
std::string FlacWithBigCover()
{
    return audiotest::MakeFixture("tags-noise-cover.flac",
                                  "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 -c:a flac "
                                  "-fflags +bitexact -f flac %o && metaflac --import-picture-from='" +
                                      BigCover() + "' --set-tag=TITLE=Flacsong %o");
}

// A copy of a fixture of the test's own, to cut.
std::string CopyToCut(const std::string& fixture)
{
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    const auto path =
        WriteFile("cut-" + name + std::filesystem::path(fixture).extension().string(), audiotest::ReadFile(fixture));
    return path.string();
}

// Does what another program does to the file while the tags are read: the
// change before the read, and what it leaves to be done after it.
class ChangingDecoder final : public ForwardingDecoder {
public:
    using Change = std::function<std::function<void()>()>;
    ChangingDecoder(WAudioDecoder* inner, Change change) : ForwardingDecoder(inner), m_change(std::move(change)) {}
    TagRecord* ReadTags(int kind, int p2, int p3, int p4, int p5) override
    {
        const std::function<void()> after = m_change();
        TagRecord* tags = m_inner->ReadTags(kind, p2, p3, p4, p5);
        if (after)
            after();
        return tags;
    }

private:
    Change m_change;
};

// Copies of the test's own of the songs whose tags are most of the file,
// each with its picture as the player reads it before anything changes.
struct BigCoverCopy {
    std::string path;
    std::vector<std::uint8_t> picture;
};
std::vector<BigCoverCopy> BigCoverCopies(DAv3e* player)
{
    std::vector<BigCoverCopy> copies;
    for (const std::string& fixture : {Mp3WithBigCover(), FlacWithBigCover()}) {
        EXPECT_FALSE(fixture.empty());
        const std::string path = CopyToCut(fixture);
        FullTagInfo info{};
        EXPECT_EQ(player->ReadFileFullTags(U16(path).c_str(), 0, &info, 0x20000), 1) << player->GetErrorTextA();
        const auto* picture = static_cast<const std::uint8_t*>(info.pPictureData);
        copies.push_back({path, std::vector<std::uint8_t>(picture, picture + info.nPictureDataSize)});
        EXPECT_GT(copies.back().picture.size(), 100000u);
    }
    return copies;
}

// Cuts the file to 30 % and puts it back as it was once the tags are read.
ChangingDecoder::Change CutAndPutBack(const std::string& path)
{
    return [path]() -> std::function<void()> {
        const auto bytes = audiotest::ReadFile(path);
        EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(bytes.size() * 3 / 10)), 0);
        return [path, bytes] { audiotest::WriteFile(path, bytes); };
    };
}

// Writes `bytes` over the start of a file, leaving its size.
void WriteOver(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::fstream(path, std::ios::binary | std::ios::in | std::ios::out)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Appends `chunks` blocks of 4 KB to a file, as a recording does.
bool Append(const std::string& path, int chunks)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const std::string chunk(4096, '\x5A');
    for (int i = 0; i < chunks; ++i)
        out << chunk << std::flush;
    return out.good();
}

std::u16string W(const void* p)
{
    return p ? std::u16string(static_cast<const char16_t*>(p)) : u"(null)";
}
std::string A(const void* p)
{
    return p ? std::string(static_cast<const char*>(p)) : "(null)";
}
std::u16string U16(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

}  // namespace

TEST_F(PlayerTest, StreamTagsWithTheCoverDecoded)
{
    ASSERT_EQ(player->OpenFile(U16(Mp3WithId3v2()).c_str(), 1), 1) << player->GetErrorTextA();
    FullTagInfo info{};
    ASSERT_EQ(player->ReadFullTags(&info, 0x20001), 1) << player->GetErrorTextA();
    EXPECT_EQ(W(info.pTitle), u"Song");
    EXPECT_EQ(W(info.pArtist), u"Singer");
    EXPECT_EQ(W(info.pAlbum), u"Record");
    EXPECT_EQ(info.fPicturePresent, 1u);
    EXPECT_EQ(W(info.pPictureMime), u"image/png");
    EXPECT_GT(info.nPictureDataSize, 8u);
    ASSERT_NE(info.pPictureData, nullptr);
    EXPECT_EQ(std::memcmp(info.pPictureData, "\x89PNG", 4), 0);
    EXPECT_EQ(info.fPictureDecoded, 1u);
    ASSERT_NE(info.hBitmap, nullptr);
    EXPECT_EQ(info.nBitmapWidth, 12u);
    EXPECT_EQ(info.nBitmapHeight, 10u);

    // Without the decode flag the picture is reported but not decoded.
    FullTagInfo plain{};
    ASSERT_EQ(player->ReadFullTags(&plain, 0x20000), 1);
    EXPECT_EQ(plain.fPicturePresent, 1u);
    EXPECT_EQ(plain.fPictureDecoded, 0u);
    EXPECT_EQ(plain.hBitmap, nullptr);
}

// Kind 1 asks for ID3v1 first; an MPEG stream with only ID3v2 answers from
// the second try, unless the flags forbid it.
TEST_F(PlayerTest, SecondTryBetweenTagKinds)
{
    struct Case {
        const char* name;
        std::string file;
        std::uint32_t flags;
        int result;
        std::u16string title;
    } cases[] = {
        {"v2 only, v1 first", Mp3WithId3v2(), 0x10000, 1, u"Song"},
        {"v2 only, v2 first", Mp3WithId3v2(), 0x20000, 1, u"Song"},
        {"v1 only, v2 first", Mp3WithId3v1(), 0x20000, 1, u"Oldtitle"},
        {"v1 only, no second try", Mp3WithId3v1(), 0xFFFF0000, 0, u"(null)"},
        {"v1 only, v1 first", Mp3WithId3v1(), 0x10000, 1, u"Oldtitle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(player->OpenFile(U16(c.file).c_str(), 1), 1);
        FullTagInfo info{};
        info.nBpm = 77;
        EXPECT_EQ(player->ReadFullTags(&info, c.flags), c.result);
        EXPECT_EQ(W(info.pTitle), c.title);
        if (!c.result) {
            EXPECT_EQ(info.nBpm, 0) << "a failed read zeroes the record";
        }
        player->CloseStream();
    }
    ASSERT_EQ(player->OpenFile(U16(Mp3WithId3v2()).c_str(), 1), 1);
    TagInfo simple{};
    ASSERT_EQ(player->ReadTags(1, &simple), 1);
    EXPECT_EQ(W(simple.pTitle), u"Song");
    EXPECT_EQ(W(simple.pArtist), u"Singer");
}

TEST_F(PlayerTest, FileTagsAndTheirErrors)
{
    FullTagInfo info{};
    ASSERT_EQ(player->ReadFileFullTags(U16(Mp3WithId3v2()).c_str(), 0, &info, 0x20001), 1) << player->GetErrorTextA();
    EXPECT_EQ(W(info.pTitle), u"Song");
    EXPECT_EQ(info.fPictureDecoded, 1u);
    EXPECT_EQ(info.nBitmapWidth, 12u);

    struct Case {
        const char* name;
        std::function<int()> call;
        std::u16string error;
    } cases[] = {
        {"no tags", [&] { return player->ReadFileFullTags(U16(Mp3WithoutTags()).c_str(), 0, &info, 0x20000); },
         u"Can't find ID3 tag"},
        {"missing file", [&] { return player->ReadFileFullTags(u"/nonexistent/x.mp3", 1, &info, 0x20000); },
         u"File open error."},
        {"NULL record", [&] { return player->ReadFileFullTags(U16(Mp3WithId3v2()).c_str(), 0, nullptr, 0); },
         u"Invalid function parameters."},
        {"A twin of a missing file", [&] { return player->ReadFileFullTagsA("/nonexistent/x.mp3", 1, &info, 0x20000); },
         u"Can't find ID3 tag"},
        {"A twin of a NULL record", [&] { return player->ReadFileFullTagsA(Mp3WithId3v2().c_str(), 0, nullptr, 0); },
         u"Can't find ID3 tag"},
        {"A twin of stream tags while closed", [&] { return player->ReadFullTagsA(&info, 0); }, u"Can't find ID3 tag"},
        {"simple read of no tags",
         [&] {
             TagInfo t{};
             return player->ReadFileTags(U16(Mp3WithoutTags()).c_str(), 0, 2, &t);
         },
         u"Can't find ID3 tag"},
        {"stream tags while closed", [&] { return player->ReadFullTags(&info, 0); }, u"Stream is closed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(Error(), c.error);
    }
}

// The A twins hand out 8-bit copies in the player's buffers.
TEST_F(PlayerTest, AnsiTwinsGiveEightBitTexts)
{
    const std::string file = Mp3WithId3v2();
    FullTagInfo info{};
    ASSERT_EQ(player->ReadFileFullTagsA(file.c_str(), 0, &info, 0x20000), 1);
    EXPECT_EQ(A(info.pTitle), "Song");
    EXPECT_EQ(A(info.pPictureMime), "image/png");
    TagInfo simple{};
    ASSERT_EQ(player->ReadFileTagsA(file.c_str(), 0, 2, &simple), 1);
    EXPECT_EQ(A(simple.pArtist), "Singer");

    ASSERT_EQ(player->OpenFile(U16(file).c_str(), 1), 1);
    ASSERT_EQ(player->ReadTagsA(2, &simple), 1);
    EXPECT_EQ(A(simple.pAlbum), "Record");
    // The decoder's own texts stay wide.
    FullTagInfo wide{};
    ASSERT_EQ(player->ReadFullTags(&wide, 0x20000), 1);
    EXPECT_EQ(W(wide.pAlbum), u"Record");
}

// Tag reads run while the playback thread decodes the same stream.
TEST_F(PlayerTest, TagReadsDuringPlaybackAgree)
{
    ASSERT_EQ(player->OpenFile(U16(Mp3WithId3v2()).c_str(), 1), 1);
    ASSERT_EQ(player->Play(), 1);
    for (int i = 0; i < 200; ++i) {
        FullTagInfo info{};
        ASSERT_EQ(player->ReadFullTags(&info, 0x20000 | (i % 2)), 1);
        ASSERT_EQ(W(info.pTitle), u"Song");
    }
    player->Stop();
}

// A FLAC picture block (metaflac) and a Vorbis comment carrying one
// (METADATA_BLOCK_PICTURE, as Ogg taggers write it) give the same bitmap as
// an ID3v2 APIC frame.
TEST_F(PlayerTest, PicturesFromFlacBlocksAndVorbisCommentsDecode)
{
    const std::string cover = Cover();
    const std::string flac =
        audiotest::MakeFixture("tags-picture.flac",
                               "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 -c:a flac "
                               "-fflags +bitexact -f flac %o && metaflac --import-picture-from='" +
                                   cover + "' --set-tag=TITLE=Flacsong %o");
    const std::string ogg = audiotest::MakeFixture(
        "tags-picture.ogg",
        "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 -c:a libvorbis -fflags +bitexact "
        "-f ogg %o && vorbiscomment -a -t TITLE=Oggsong -t \"METADATA_BLOCK_PICTURE=$(python3 -c '"
        "import base64,struct,sys; d=open(sys.argv[1],\"rb\").read(); m=b\"image/png\"; "
        "print(base64.b64encode(struct.pack(\">II\",3,len(m))+m+struct.pack(\">IIIIII\",0,12,10,24,0,len(d))+d)"
        ".decode())' '" +
            cover + "')\" %o");
    struct Case {
        std::string file;
        std::u16string title;
    } cases[] = {{Mp3WithId3v2(), u"Song"}, {flac, u"Flacsong"}, {ogg, u"Oggsong"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        FullTagInfo info{};
        ASSERT_EQ(player->ReadFileFullTags(U16(c.file).c_str(), 0, &info, 0x20001), 1) << player->GetErrorTextA();
        EXPECT_EQ(W(info.pTitle), c.title);
        EXPECT_EQ(W(info.pPictureMime), u"image/png");
        EXPECT_EQ(info.fPicturePresent, 1u);
        ASSERT_EQ(info.fPictureDecoded, 1u);
        EXPECT_EQ(info.nBitmapWidth, 12u);
        EXPECT_EQ(info.nBitmapHeight, 10u);
        // The same stream opened for playing gives the same through the stream read.
        ASSERT_EQ(player->OpenFile(U16(c.file).c_str(), 1000), 1);
        FullTagInfo stream{};
        ASSERT_EQ(player->ReadFullTags(&stream, 0x20001), 1);
        EXPECT_EQ(stream.nBitmapWidth, 12u);
        player->CloseStream();
    }
}

// The player draws the bitmaps it keeps, at their own size or stretched.
TEST_F(PlayerTest, PaintBitmapDrawsAtItsOwnSizeOrStretched)
{
    FullTagInfo info{};
    ASSERT_EQ(player->ReadFileFullTags(U16(Mp3WithId3v2()).c_str(), 1, &info, 0x20001), 1);
    ASSERT_NE(info.hBitmap, nullptr);
    const auto* picture = reinterpret_cast<const platform::Bitmap*>(info.hBitmap);  // 12 x 10
    auto target = platform::Bitmap::Create(40, 40, 32);
    platform::DeviceContext dc;
    dc.SelectBitmap(target.get());
    const auto hdc = reinterpret_cast<HDC>(&dc);

    ASSERT_EQ(player->PaintBitmap(hdc, 1, 1, 0, 0, info.hBitmap), 1);
    EXPECT_EQ(target->GetValue(1, 1), picture->GetValue(0, 0));
    EXPECT_EQ(target->GetValue(12, 10), picture->GetValue(11, 9));
    EXPECT_EQ(target->GetValue(13, 11), 0u);

    ASSERT_EQ(player->PaintBitmap(hdc, 16, 16, 24, 20, info.hBitmap), 1);  // twice the size
    EXPECT_EQ(target->GetValue(16, 16), picture->GetValue(0, 0));
    EXPECT_EQ(target->GetValue(39, 35), picture->GetValue(11, 9));

    EXPECT_EQ(player->PaintBitmap(hdc, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
    EXPECT_EQ(player->PaintBitmapWnd(nullptr, 0, 0, 0, 0, info.hBitmap), 0);
}

// A handle that is not a bitmap the player keeps now is refused before it
// is looked at: another program's, or one freed by the next tag read of its
// kind or by closing the stream.
TEST_F(PlayerTest, PaintBitmapRefusesHandlesItDoesNotKeep)
{
    auto target = platform::Bitmap::Create(16, 16, 32);
    platform::DeviceContext dc;
    dc.SelectBitmap(target.get());
    const auto hdc = reinterpret_cast<HDC>(&dc);
    auto foreign = platform::Bitmap::Create(2, 2, 32);
    foreign->SetValue(0, 0, 0xFF0000);

    auto refused = [&](HBITMAP handle) {
        const int result = player->PaintBitmap(hdc, 0, 0, 0, 0, handle);
        return result == 0 && Error() == u"Invalid function parameters.";
    };
    EXPECT_TRUE(refused(reinterpret_cast<HBITMAP>(foreign.get()))) << "another program's";

    FullTagInfo file{};
    ASSERT_EQ(player->ReadFileFullTags(U16(Mp3WithId3v2()).c_str(), 1, &file, 0x20001), 1);
    ASSERT_EQ(player->PaintBitmap(hdc, 0, 0, 0, 0, file.hBitmap), 1);
    const HBITMAP freedFile = file.hBitmap;
    // Tags without a picture: the next read frees the bitmap and makes none.
    ASSERT_EQ(player->ReadFileFullTags(U16(Mp3WithId3v1()).c_str(), 1, &file, 0x10001), 1);
    EXPECT_TRUE(refused(freedFile)) << "freed by the next file-tag read";

    ASSERT_EQ(player->OpenFile(U16(Mp3WithId3v2()).c_str(), 1), 1);
    FullTagInfo stream{};
    ASSERT_EQ(player->ReadFullTags(&stream, 0x20001), 1);
    ASSERT_EQ(player->PaintBitmap(hdc, 0, 0, 0, 0, stream.hBitmap), 1);
    player->CloseStream();
    EXPECT_TRUE(refused(stream.hBitmap)) << "freed by closing the stream";
    EXPECT_NE(target->GetValue(0, 0), 0xFF0000u);
}

// A synchronous callback reads the stream's tags, picture decoded, while the
// application paints the bitmap it was handed: the callback's read makes a
// bitmap of its own and leaves the application's alone, so every paint
// draws it.
TEST_F(PlayerTest, PaintAgainstACallbacksTagRead)
{
    Watchdog watchdog("paint against a tag read", 120000);
    struct Context {
        std::atomic<bool> fired{false};
        std::barrier<> together{2};
        platform::Event done{true};
        std::atomic<int> reads{0};
    };
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t, std::uintptr_t, std::uintptr_t) -> int {
        auto* c = reinterpret_cast<Context*>(user);
        if (c->fired.exchange(true))
            return 0;
        c->together.arrive_and_wait();
        FullTagInfo info{};
        c->reads += p->ReadFullTags(&info, 0x20001);
        c->done.Set();
        return 0;
    };
    auto target = platform::Bitmap::Create(40, 40, 32);
    platform::DeviceContext dc;
    dc.SelectBitmap(target.get());
    const auto hdc = reinterpret_cast<HDC>(&dc);
    sim->SetManual(true);
    ASSERT_EQ(player->OpenFile(U16(Mp3WithId3v2()).c_str(), 1), 1) << player->GetErrorTextA();
    for (int round = 0; round < 100; ++round) {
        Context context;
        FullTagInfo mine{};
        ASSERT_EQ(player->ReadFullTags(&mine, 0x20001), 1);
        ASSERT_NE(mine.hBitmap, nullptr);
        ASSERT_EQ(player->SetEventCallback(callback, MsgBufferReady, reinterpret_cast<std::uintptr_t>(&context)), 1);
        ASSERT_EQ(player->Play(), 1);
        context.together.arrive_and_wait();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(player->PaintBitmap(hdc, 0, 0, 24, 20, mine.hBitmap), 1) << player->GetErrorTextA();
        ASSERT_TRUE(context.done.Wait(20000));
        ASSERT_EQ(player->Stop(), 1);
        ASSERT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);
        EXPECT_EQ(context.reads.load(), 1);
    }
    // The bitmap of the last read is the one kept, and paints.
    FullTagInfo last{};
    ASSERT_EQ(player->ReadFullTags(&last, 0x20001), 1);
    EXPECT_EQ(player->PaintBitmap(hdc, 0, 0, 0, 0, last.hBitmap), 1);
}

// Tags whose bytes lie past a cut: the read hands out the file's bytes or
// fails with an error and hands out nothing (never a picture partly zeros).
// The stream's tags read after its file was cut, and a file's tags read
// while another program cuts the file and puts it back.
TEST_F(PlayerTest, TagsPastACutAreTheFilesOrNone)
{
    for (const auto& [path, want] : BigCoverCopies(player)) {
        SCOPED_TRACE(path);
        ASSERT_GT(want.size(), 100000u);
        FullTagInfo info{};
        auto check = [&](int result, const char* what) {
            SCOPED_TRACE(what);
            if (result == 1) {
                const auto* got = static_cast<const std::uint8_t*>(info.pPictureData);
                ASSERT_EQ(info.nPictureDataSize, want.size());
                EXPECT_TRUE(std::equal(want.begin(), want.end(), got));
                return;
            }
            EXPECT_EQ(result, 0);
            EXPECT_EQ(Error(), u"File open error.");
            EXPECT_EQ(info.pPictureData, nullptr);
            EXPECT_EQ(info.nPictureDataSize, 0u);
        };

        const auto bytes = audiotest::ReadFile(path);
        ASSERT_EQ(player->OpenFile(U16(path).c_str(), 0), 1) << player->GetErrorTextA();
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(std::filesystem::file_size(path) * 3 / 10)), 0);
        std::memset(&info, 0xAB, sizeof info);
        check(player->ReadFullTags(&info, 0x20000), "the stream's tags");
        player->CloseStream();
        audiotest::WriteFile(path, bytes);

        player->SetDecoderSource([&](std::uint32_t format) -> WAudioDecoder* {
            WAudioDecoder* inner = CreateDecoder(format);
            return inner ? new ChangingDecoder(inner, CutAndPutBack(path)) : nullptr;
        });
        std::memset(&info, 0xAB, sizeof info);
        check(player->ReadFileFullTags(U16(path).c_str(), 0, &info, 0x20000), "a file's tags");
        player->SetDecoderSource(CreateDecoder);
    }
}

// A file that only grows while its tags are read (a recording, a download)
// keeps the bytes the read used: the read gives them. A cut put back, or a
// write over the bytes in place, during the read fails it as before.
TEST_F(PlayerTest, TagsOfAFileThatGrowsUnderTheRead)
{
    for (const auto& [path, want] : BigCoverCopies(player)) {
        SCOPED_TRACE(path);
        ASSERT_GT(want.size(), 100000u);
        FullTagInfo info{};

        struct Case {
            const char* what;
            ChangingDecoder::Change change;
            int result;
        } cases[] = {
            {"4 KB appended",
             [&]() -> std::function<void()> {
                 EXPECT_TRUE(Append(path, 1));
                 return {};
             },
             1},
            {"appended during and after",
             [&]() -> std::function<void()> {
                 EXPECT_TRUE(Append(path, 3));
                 return [&] { EXPECT_TRUE(Append(path, 3)); };
             },
             1},
            {"cut and put back", CutAndPutBack(path), 0},
            {"a byte of the picture written over, then put back",
             [&]() -> std::function<void()> {
                 const auto bytes = audiotest::ReadFile(path);
                 auto changed = bytes;
                 const auto at = std::search(changed.begin(), changed.end(), want.begin(), want.end());
                 EXPECT_NE(at, changed.end());
                 if (at != changed.end())
                     at[want.size() / 2] ^= 0xFF;
                 WriteOver(path, changed);
                 return [path, bytes] { WriteOver(path, bytes); };
             },
             0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            player->SetDecoderSource([&](std::uint32_t format) -> WAudioDecoder* {
                WAudioDecoder* inner = CreateDecoder(format);
                return inner ? new ChangingDecoder(inner, c.change) : nullptr;
            });
            std::memset(&info, 0xAB, sizeof info);
            const int result = player->ReadFileFullTags(U16(path).c_str(), 0, &info, 0x20000);
            player->SetDecoderSource(CreateDecoder);
            ASSERT_EQ(result, c.result) << player->GetErrorTextA();
            if (result) {
                ASSERT_EQ(info.nPictureDataSize, want.size());
                EXPECT_TRUE(std::equal(want.begin(), want.end(), static_cast<const std::uint8_t*>(info.pPictureData)));
            } else {
                EXPECT_EQ(Error(), u"File open error.");
                EXPECT_EQ(info.pPictureData, nullptr);
            }
        }
    }
}

// Another thread appends 4 KB blocks to a file while its tags are read 200
// times, from the file and from the stream playing it: every read succeeds
// and gives the file's own picture. The appender is held to a few blocks
// for each read done, so both end by count.
TEST_F(PlayerTest, TagReadsWhileAnotherThreadAppends)
{
    Watchdog watchdog("tag reads while another thread appends", 120000);
    for (const auto& [path, want] : BigCoverCopies(player)) {
        SCOPED_TRACE(path);
        ASSERT_GT(want.size(), 100000u);
        ASSERT_EQ(player->OpenFile(U16(path).c_str(), 0), 1) << player->GetErrorTextA();

        constexpr int kReads = 200;
        constexpr int kBlocksPerRead = 8;
        std::atomic<int> done{0};
        std::thread appender([&] {
            for (int blocks = 0; done.load() < kReads && blocks < (kReads + 1) * kBlocksPerRead;) {
                if (blocks >= (done.load() + 1) * kBlocksPerRead) {
                    std::this_thread::yield();
                    continue;
                }
                if (!Append(path, 1))
                    break;
                ++blocks;
            }
        });
        int good = 0;
        for (int i = 0; i < kReads; ++i) {
            FullTagInfo info{};
            const int result = i % 2 ? player->ReadFullTags(&info, 0x20000)
                                     : player->ReadFileFullTags(U16(path).c_str(), 0, &info, 0x20000);
            const auto* got = static_cast<const std::uint8_t*>(info.pPictureData);
            good +=
                result == 1 && info.nPictureDataSize == want.size() && got && std::equal(want.begin(), want.end(), got);
            done.store(i + 1);
        }
        appender.join();
        player->CloseStream();
        EXPECT_EQ(good, kReads);
    }
}

// File tags read from two threads at once on one player (the callback
// thread may read them while the application does): each read is whole,
// and the texts each thread was handed stay its own while the other reads.
TEST_F(PlayerTest, FileTagReadsFromTwoThreads)
{
    Watchdog watchdog("file tag reads from two threads", 120000);
    const std::u16string files[] = {U16(Mp3WithId3v2()), U16(Mp3WithId3v1())};
    const std::u16string titles[] = {u"Song", u"Oldtitle"};
    std::barrier start(2);
    std::atomic<int> read{0};
    std::atomic<int> changed{0};
    auto reader = [&](int which) {
        start.arrive_and_wait();
        for (int i = 0; i < 100; ++i) {
            FullTagInfo info{};
            TagInfo simple{};
            read += player->ReadFileFullTags(files[which].c_str(), 0, &info, 0x20001);
            std::this_thread::yield();
            changed += W(info.pTitle) != titles[which];
            read += player->ReadFileTagsA(std::string(files[which].begin(), files[which].end()).c_str(), 0, 1, &simple);
            std::this_thread::yield();
            changed += A(simple.pTitle) != std::string(titles[which].begin(), titles[which].end());
        }
    };
    std::thread a(reader, 0);
    std::thread b(reader, 1);
    a.join();
    b.join();
    EXPECT_EQ(read.load(), 400);
    EXPECT_EQ(changed.load(), 0);
}

namespace {

// One way of reading tags, as the application or a callback calls it; the
// texts land in `info` (the simple reads fill its first seven).
struct TagRead {
    const char* name;
    bool ansi;
    bool full;  // the extended record, picture included
    std::function<int(QEAudio*, const std::string& file, FullTagInfo*)> file;
    std::function<int(QEAudio*, FullTagInfo*)> stream;
};

// A simple read through `read`, its three first texts put into `info`.
int Simple(FullTagInfo* info, const std::function<int(TagInfo*)>& read)
{
    TagInfo simple{};
    const int result = read(&simple);
    *info = FullTagInfo{};
    info->pTitle = simple.pTitle;
    info->pArtist = simple.pArtist;
    info->pAlbum = simple.pAlbum;
    return result;
}

const TagRead kTagReads[] = {
    {"wide", false, true,
     [](QEAudio* p, const std::string& f, FullTagInfo* i) {
         return p->ReadFileFullTags(U16(f).c_str(), 0, i, 0x20001);
     },
     [](QEAudio* p, FullTagInfo* i) { return p->ReadFullTags(i, 0x20001); }},
    {"8-bit", true, true,
     [](QEAudio* p, const std::string& f, FullTagInfo* i) { return p->ReadFileFullTagsA(f.c_str(), 0, i, 0x20001); },
     [](QEAudio* p, FullTagInfo* i) { return p->ReadFullTagsA(i, 0x20001); }},
    {"simple", false, false,
     [](QEAudio* p, const std::string& f, FullTagInfo* i) {
         return Simple(i, [&](TagInfo* t) { return p->ReadFileTags(U16(f).c_str(), 0, 2, t); });
     },
     [](QEAudio* p, FullTagInfo* i) { return Simple(i, [&](TagInfo* t) { return p->ReadTags(2, t); }); }},
    {"simple 8-bit", true, false,
     [](QEAudio* p, const std::string& f, FullTagInfo* i) {
         return Simple(i, [&](TagInfo* t) { return p->ReadFileTagsA(f.c_str(), 0, 2, t); });
     },
     [](QEAudio* p, FullTagInfo* i) { return Simple(i, [&](TagInfo* t) { return p->ReadTagsA(2, t); }); }},
};

// What a record handed out for the ID3v2 fixture says, taken when it was
// handed out, to compare with what it says later.
struct Said {
    std::string title, artist, album;
    std::vector<std::uint8_t> picture;
    bool operator==(const Said&) const = default;
};

void PrintTo(const Said& said, std::ostream* out)
{
    *out << "{" << testing::PrintToString(said.title) << ", " << testing::PrintToString(said.artist) << ", "
         << testing::PrintToString(said.album) << ", picture of " << said.picture.size() << " bytes}";
}

Said Read(const FullTagInfo& info, bool ansi)
{
    auto text = [&](const void* p) {
        if (!ansi) {
            const std::u16string w = W(p);
            return std::string(w.begin(), w.end());
        }
        return A(p);
    };
    Said said{text(info.pTitle), text(info.pArtist), text(info.pAlbum), {}};
    if (info.pPictureData) {
        const auto* bytes = static_cast<const std::uint8_t*>(info.pPictureData);
        said.picture.assign(bytes, bytes + info.nPictureDataSize);
    }
    return said;
}

}  // namespace

// A record handed to one thread stays as it was while another thread reads
// other tags: file tags read by a thread that has since ended, then the
// application's reads of another file's tags and of the stream's; the
// stream's tags read by one thread, then the application closing, opening
// another file and reading its tags. The texts (8-bit copies too), the
// picture bytes and the bitmap are compared after; the address sanitizer
// sees any read of freed memory, and a record left behind at the player's
// destruction.
TEST_F(PlayerTest, ATagRecordLivesUntilItsThreadAsksAgain)
{
    const std::string v2 = Mp3WithId3v2();
    const std::string v1 = Mp3WithId3v1();
    const Said want{"Song", "Singer", "Record", {}};
    auto target = platform::Bitmap::Create(16, 16, 32);
    platform::DeviceContext dc;
    dc.SelectBitmap(target.get());
    const auto hdc = reinterpret_cast<HDC>(&dc);
    for (const bool stream : {false, true}) {
        for (const TagRead& r : kTagReads) {
            SCOPED_TRACE(testing::Message() << (stream ? "stream tags, " : "file tags, ") << r.name);
            if (stream) {
                ASSERT_EQ(player->OpenFile(U16(v2).c_str(), 0), 1);
            }
            FullTagInfo theirs{};
            Said handed;
            std::thread other([&] {
                ASSERT_EQ(stream ? r.stream(player, &theirs) : r.file(player, v2, &theirs), 1)
                    << player->GetErrorTextA();
                handed = Read(theirs, r.ansi);
            });
            other.join();
            Said expected = want;
            expected.picture = handed.picture;
            ASSERT_EQ(handed, expected);
            if (r.full) {
                ASSERT_GT(handed.picture.size(), 0u);
                ASSERT_NE(theirs.hBitmap, nullptr);
            }
            for (const TagRead& mine : kTagReads) {
                FullTagInfo info{};
                EXPECT_EQ(mine.file(player, v1, &info), 1) << mine.name;
                EXPECT_EQ(Read(info, mine.ansi).title, "Oldtitle") << mine.name;
            }
            if (stream) {
                ASSERT_EQ(player->CloseStream(), 1);
                ASSERT_EQ(player->OpenFile(U16(v1).c_str(), 0), 1);
                for (const TagRead& mine : kTagReads) {
                    FullTagInfo info{};
                    EXPECT_EQ(mine.stream(player, &info), 1) << mine.name;
                    EXPECT_EQ(Read(info, mine.ansi).title, "Oldtitle") << mine.name;
                }
                ASSERT_EQ(player->CloseStream(), 1);
            }
            EXPECT_EQ(Read(theirs, r.ansi), handed);
            if (r.full) {
                EXPECT_EQ(player->PaintBitmap(hdc, 0, 0, 0, 0, theirs.hBitmap), 1) << player->GetErrorTextA();
            }
        }
    }
}

// A callback reads the stream's tags and holds the record while the
// application closes the stream, opens another file and reads its tags, or
// sets an option (which closes): the callback cannot know when that
// happens, and its record reads as it was handed until it asks again.
TEST_F(PlayerTest, ACallbacksStreamTagsOutliveTheApplicationsCloseAndReopen)
{
    const std::string v2 = Mp3WithId3v2();
    const std::string v1 = Mp3WithId3v1();
    struct Context {
        const TagRead* read = nullptr;
        int result = -1;
        FullTagInfo info{};
        Said handed;
        Said after;
        platform::Event ready{true};
        platform::Event changed{true};
        platform::Event done{true};
    };
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t, std::uintptr_t, std::uintptr_t) -> int {
        auto* c = reinterpret_cast<Context*>(user);
        c->result = c->read->stream(p, &c->info);
        c->handed = Read(c->info, c->read->ansi);
        c->ready.Set();
        if (c->changed.Wait(20000))
            c->after = Read(c->info, c->read->ansi);
        c->done.Set();
        return 0;
    };
    const struct {
        const char* name;
        std::function<int()> change;
    } changes[] = {
        {"close", [&] { return player->CloseStream(); }},
        {"open another and read its tags",
         [&] {
             FullTagInfo info{};
             return player->OpenFile(U16(v1).c_str(), 0) && player->ReadFullTags(&info, 0x20001) &&
                 W(info.pTitle) == u"Oldtitle" && player->ReadFullTagsA(&info, 0x20001) && A(info.pTitle) == "Oldtitle";
         }},
        {"option", [&] { return player->SetOption(1, 500); }},
    };
    for (const auto& c : changes) {
        for (const TagRead& r : kTagReads) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << r.name);
            Watchdog watchdog(std::string("stream tags held across ") + c.name, 30000);
            Context context;
            context.read = &r;
            ASSERT_EQ(player->OpenFile(U16(v2).c_str(), 0), 1) << player->GetErrorTextA();
            ASSERT_EQ(player->SetEventCallback(callback, MsgPlayAsync, reinterpret_cast<std::uintptr_t>(&context)), 1);
            ASSERT_EQ(player->Play(), 1);
            ASSERT_TRUE(context.ready.Wait(20000));
            ASSERT_EQ(context.result, 1);
            EXPECT_EQ(context.handed.title, "Song");
            EXPECT_EQ(context.handed.artist, "Singer");
            EXPECT_EQ(c.change(), 1) << player->GetErrorTextA();
            context.changed.Set();
            ASSERT_TRUE(context.done.Wait(20000));
            EXPECT_EQ(context.after, context.handed);
            ASSERT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);
            player->CloseStream();
        }
    }
}

// The nearest cases of a record's life: the same thread asking again frees
// its first record (its picture is refused then), and what the player's own
// threads were handed goes when they end: a callback thread's when it is
// unregistered, the playback thread's when the play ends.
TEST_F(PlayerTest, TagRecordsGoWhenTheirThreadAsksAgainOrEnds)
{
    const std::string v2 = Mp3WithId3v2();
    auto target = platform::Bitmap::Create(16, 16, 32);
    platform::DeviceContext dc;
    dc.SelectBitmap(target.get());
    const auto hdc = reinterpret_cast<HDC>(&dc);
    auto paints = [&](HBITMAP bitmap) { return player->PaintBitmap(hdc, 0, 0, 0, 0, bitmap) == 1; };

    FullTagInfo first{}, second{};
    ASSERT_EQ(player->ReadFileFullTags(U16(v2).c_str(), 0, &first, 0x20001), 1);
    ASSERT_TRUE(paints(first.hBitmap));
    ASSERT_EQ(player->ReadFileFullTags(U16(v2).c_str(), 0, &second, 0x20001), 1);
    EXPECT_FALSE(paints(first.hBitmap)) << "the first record, after the same thread asked again";
    EXPECT_TRUE(paints(second.hBitmap));
    EXPECT_EQ(W(second.pTitle), u"Song");

    struct Context {
        std::uint32_t message = 0;
        std::u16string file;
        HBITMAP fileBitmap = nullptr;
        HBITMAP streamBitmap = nullptr;
        platform::Event done{true};
    };
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t message, std::uintptr_t, std::uintptr_t) -> int {
        auto* c = reinterpret_cast<Context*>(user);
        if (message != c->message || c->done.IsSet())
            return 0;
        FullTagInfo file{}, stream{};
        if (p->ReadFileFullTags(c->file.c_str(), 0, &file, 0x20001) && p->ReadFullTags(&stream, 0x20001)) {
            c->fileBitmap = file.hBitmap;
            c->streamBitmap = stream.hBitmap;
        }
        c->done.Set();
        return 0;
    };
    for (const std::uint32_t message : {MsgPlayAsync, MsgBufferReady}) {
        SCOPED_TRACE(message == MsgPlayAsync ? "callback thread" : "playback thread");
        Watchdog watchdog("tag records of threads that end", 30000);
        Context context{message, U16(v2)};
        ASSERT_EQ(player->OpenFile(U16(v2).c_str(), 0), 1);
        ASSERT_EQ(player->SetEventCallback(callback, message, reinterpret_cast<std::uintptr_t>(&context)), 1);
        ASSERT_EQ(player->Play(), 1);
        ASSERT_TRUE(context.done.Wait(20000));
        ASSERT_NE(context.fileBitmap, nullptr);
        ASSERT_NE(context.streamBitmap, nullptr);
        ASSERT_TRUE(WaitForEnd());
        ASSERT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);
        EXPECT_FALSE(paints(context.fileBitmap));
        EXPECT_FALSE(paints(context.streamBitmap));
        player->CloseStream();
    }
}

// A callback reading file tags on the callback thread while the application
// reads them too, closes the stream and destroys the player (which waits for
// the callback): every read is whole, and nothing is freed under one.
TEST_F(PlayerTest, FileTagReadsOnTheCallbackThreadWhileThePlayerGoes)
{
    Watchdog watchdog("file tag reads while the player goes", 120000);
    struct Context {
        std::u16string file;
        std::atomic<int> reads{0};
        platform::Event started{true};
    } context{U16(Mp3WithId3v2())};
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t message, std::uintptr_t, std::uintptr_t) -> int {
        auto* c = reinterpret_cast<Context*>(user);
        if (message != MsgPlayAsync || c->started.Wait(0))
            return 0;
        c->started.Set();
        for (int i = 0; i < 50; ++i) {
            FullTagInfo info{};
            c->reads += p->ReadFileFullTags(c->file.c_str(), 0, &info, 0x20001);
        }
        return 0;
    };
    ASSERT_EQ(player->OpenFile(context.file.c_str(), 1), 1) << player->GetErrorTextA();
    ASSERT_EQ(player->SetEventCallback(callback, MsgPlayAsync, reinterpret_cast<std::uintptr_t>(&context)), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(context.started.Wait(20000));
    for (int i = 0; i < 20; ++i) {
        FullTagInfo info{};
        EXPECT_EQ(player->ReadFileFullTags(context.file.c_str(), 0, &info, 0x20001), 1) << player->GetErrorTextA();
    }
    player->CloseStream();
    player->Destroy();
    player = nullptr;
    EXPECT_EQ(context.reads.load(), 50);
}
