// Output to a file: the setting made by SetOutputFile, and the encoder's
// life on the playback thread (created and initialised at the start, fed
// every buffer that leaves volume and mix, finished at the end). A failed
// write or codec call ends the run with the encoder's text; the run still
// ends with its stop message.
#include "audio/player/DAv3e.h"

#include "audio/player/PlayerErrorTable.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

using namespace libQEAudio;

namespace {

std::uint32_t FileRead(void* buffer, std::uint32_t bytes, void* user)
{
    return static_cast<platform::WritableFile*>(user)->Read(buffer, bytes);
}
std::uint32_t FileWrite(const void* buffer, std::uint32_t bytes, void* user)
{
    return static_cast<platform::WritableFile*>(user)->Write(buffer, bytes);
}
bool FileSeek(std::uint64_t offset, void* user)
{
    return static_cast<platform::WritableFile*>(user)->Seek(offset);
}
std::int64_t FileTell(void* user)
{
    return static_cast<platform::WritableFile*>(user)->Tell();
}

}  // namespace

void DAv3e::EncoderDeleter::operator()(WAudioEncoder* encoder) const
{
    encoder->Destroy();
}

int DAv3e::SetOutputFile(const char16_t* path, std::uint32_t encoder, int play)
{
    return SetOutputPath(FilePath::FromWide(path), encoder, play);
}

int DAv3e::SetOutputPath(const FilePath& path, std::uint32_t encoder, int play)
{
    ClearError();
    auto control = LockControl();
    if (!RequireOpen())
        return 0;
    if (!Stop())
        return 0;
    ForgetOutputFile();
    if (path.IsNull()) {
        SetError(errParameter);
        return 0;
    }
    if (!IsEncoderId(encoder)) {
        SetError(errEncoderFormat);
        return 0;
    }
    // A name the file system cannot be given is refused as a file that
    // cannot be created would be at play, and so is one that stands for a
    // FIFO, a device or a folder (the playback thread would wait on it).
    if (!path.HasName() || NamesAnInput(path.Name()) || !platform::MayCreateRegularFile(path.Name())) {
        SetError(errSaveFile);
        return 0;
    }
    m_outputPath = path.Name();
    m_encoderId = encoder;
    m_playToDevice = play != 0;
    return 1;
}

// Without an output file the player plays to the device again (unless its
// buffer option says it has none), whatever an earlier setting chose.
void DAv3e::ForgetOutputFile()
{
    m_outputPath.clear();
    m_encoderId = 0;
    m_playToDevice = m_optBufferMs != 0;
}

bool DAv3e::NamesAnInput(const std::string& name)
{
    platform::FileIdentity output;
    if (!platform::IdentifyFile(name, output))
        return false;
    if (m_inputFile->IsOpen() && m_inputFile->Identity() == output)
        return true;
    std::lock_guard lock(m_inputLock);
    for (const Follower& f : m_followers)
        if (f.file && f.file->IsOpen() && f.file->Identity() == output)
            return true;
    return false;
}

// On the playback thread, before anything plays.
bool DAv3e::StartOutput()
{
    if (!m_encoderId)
        return true;
    if (!IsEncoderId(m_encoderId)) {
        SetError(errEncoder);
        return false;
    }
    m_encoder.reset(CreateEncoder(m_encoderId));
    if (!m_encoder) {
        SetError(errEncoderCreation);
        return false;
    }
    // Checked again here: a follower queued since may be that file.
    if (NamesAnInput(m_outputPath) || !m_outputFile.Create(m_outputPath)) {
        m_encoder.reset();
        SetError(errSaveFile);
        return false;
    }
    const EncoderIo io{&FileRead, &FileWrite, &FileSeek, &FileTell, &m_outputFile};
    if (!m_encoder->Initialize(CurrentFormat().nSamplesPerSec, 2, 16, io)) {
        SetErrorText(m_encoder->GetErrorText());
        m_encoder.reset();
        m_outputFile.Close();
        return false;
    }
    return true;
}

bool DAv3e::EncodeOutput(const std::uint8_t* data, std::uint32_t bytes)
{
    if (!m_encoder || m_encoder->Encode(data, bytes / 4))
        return true;
    SetErrorText(m_encoder->GetErrorText());
    m_outputFailed = true;
    return false;
}

// On the playback thread, at the end of every run that started its output.
void DAv3e::FinishOutput()
{
    if (!m_encoder)
        return;
    const bool finished = m_encoder->Finish() != 0;
    if (!finished && !m_outputFailed)
        SetErrorText(m_encoder->GetErrorText());
    m_encoder.reset();
    m_outputFile.Close();
    m_outputFailed = false;
}
