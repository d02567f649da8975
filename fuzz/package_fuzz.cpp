// The package file "Resources/plugin.dat" from the fuzzer: decrypted with the build's package key
// and parsed; when it loads, a player is built on it and runs two blocks (the script it loads
// reads the package again, as the plug-in does). Bit 0 of the first byte: the rest is plain text
// that this target encrypts first (so that the parser sees it); otherwise the rest is the file.
#include "audio/dsp/AudioStream.h"
#include "audio/dsp/FilterProperties.h"
#include "player/Package.h"
#include "player/PackageKey.h"
#include "player/QuenvoPlayer.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace DSP = Corvel::Audio::DSP;

constexpr int kMaxBlock = 256;
constexpr int kMaxChannels = 8;

// A data folder with a small script, made once per process.
const fs::path& DataFolder()
{
    // The lambda runs on the first call only; the process id in the name keeps fuzzers running
    // side by side out of each other's files.
    static const fs::path folder = [] {
        const fs::path root = fs::temp_directory_path() / ("corvel-package-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(root / "Resources" / "dsp-scripts");
        std::ofstream(root / "Resources" / "dsp-scripts" / "default.cxx") << R"(
array<double> inputParameters(1);
array<string> inputParametersNames = {"Gain"};
array<double> inputParametersMin = {0};
array<double> inputParametersMax = {2};
array<double> inputParametersDefault = {1};
void processBlock(BlockData& data)
{
    for (uint ch = 0; ch < audioOutputsCount; ch++)
        for (uint i = 0; i < data.samplesToProcess; i++)
            data.samples[ch][i] *= inputParameters[0];
}
)";
        return root;
    }();
    return folder;
}

// Encrypts with AES-128-CBC and OpenSSL's default padding. keyText must hold at least 32 hex
// digits, two per key byte: "1f" becomes 31. Returns false when an OpenSSL call fails, leaving
// cipher untouched.
bool Encrypt(const std::string& plain, const char* keyText, std::string& cipher)
{
    unsigned char key[16];
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<unsigned char>(std::stoi(std::string(keyText + 2 * i, 2), nullptr, 16));
    const unsigned char iv[16] = {};
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes, so 32 spare bytes are enough. For 20 bytes of text, Update
    // writes 16 and Final another 16, and the result is cut to 32.
    std::vector<unsigned char> out(plain.size() + 32);
    int written = 0;
    int last = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key, iv) != 1 ||
        EVP_EncryptUpdate(context.get(), out.data(), &written, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out.data() + written, &last) != 1)
        return false;
    cipher.assign(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written + last));
    return true;
}

// Sets the player up in order: Init with the block size, properties built from the initialised
// filter and applied, then the buffers and two Process calls.
void RunTwoBlocks(const PluginsFilters::CTavPlayerProject& project)
{
    PluginsFilters::CQuenvoPlayer player(project);
    DSP::FilterInitSettings settings;
    settings.applyDefaultProperties = true;
    settings.maxBlockSize = kMaxBlock;
    player.Init(48000.0, settings);
    DSP::CFilterProperties properties;
    properties.InitFromFilter(player);
    player.ApplyProperties(properties);

    // Without an IO configuration the player gets no channels. Larger counts are cut to 8, because
    // each direction has only 8 slots in the arrays below.
    const DSP::IIOConfiguration* io = player.GetIOConfiguration();
    const int ins = io ? std::min(io->GetInputs().GetCount(), kMaxChannels) : 0;
    const int outs = io ? std::min(io->GetOutputs().GetCount(), kMaxChannels) : 0;
    std::vector<float> buffers[2 * kMaxChannels];
    DSP::CAudioStream streams[2 * kMaxChannels];
    // Slots 0 to 7 serve the inputs and 8 to 15 the outputs. Each stream points into its own
    // vector, which must not be resized while the player uses it.
    for (int c = 0; c < 2 * kMaxChannels; ++c) {
        buffers[c].assign(kMaxBlock, 0.125f);
        streams[c] = DSP::CAudioStream(buffers[c].data(), kMaxBlock);
    }
    DSP::CAudioStreams inputs(ins, streams);
    DSP::CAudioStreams outputs(outs, streams + kMaxChannels);
    DSP::FilterProcessData data;
    data.inputs = &inputs;
    data.outputs = &outputs;
    data.samplesCount = kMaxBlock;
    // The second call meets whatever state the first block left in the player.
    for (int block = 0; block < 2; ++block)
        player.Process(data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte is the mode, so an empty input has nothing to run.
    if (size < 1)
        return 0;
    // One extra char leaves room for the terminating zero.
    char key[PluginsFilters::kPackageKeyTextLength + 1];
    if (!PluginsFilters::GetPackageKeyText(key))
        return 0;
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        std::string cipher;
        if (!Encrypt(file, key, cipher))
            return 0;
        file.swap(cipher);
    }
    const fs::path& folder = DataFolder();
    const fs::path path = folder / "Resources" / "plugin.dat";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before LoadPackageFile opens it. Truncating drops the tail of a longer earlier input.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(file.data(), static_cast<std::streamsize>(file.size()));

    PluginsFilters::CTavPlayerProject project;
    // The data folder is set before loading, and it is the same folder that holds the package and
    // the script.
    project.SetDataFolder(folder.string().c_str());
    if (!project.LoadPackageFile(path.string().c_str(), key))
        return 0;
    // The player is local to this call, so it is destroyed before the project it was built on.
    RunTwoBlocks(project);
    return 0;
}
