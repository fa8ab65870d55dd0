// Arbitrary install script text inside a valid data file, run whole against the virtual
// instrument on the simulation host. Checked: no read or write outside a buffer, the run ends,
// nothing goes out after its ending but what the installer is meant to send, and every message
// sent is one SysEx message.
#include "fuzz/FuzzInstall.h"

#include "datafile/ContainerWriter.h"
#include "testing/rig/InstallRig.h"
#include "testing/samples/SampleData.h"

#include <string>
#include <vector>

namespace {

using qvz::fuzz::Seeds;

std::vector<qvz::SimEvent> RunScript(const uint8_t* data, size_t size) {
    const std::filesystem::path& dir = qvz::fuzz::RunFolder("fuzz_script");
    const std::string script(reinterpret_cast<const char*>(data), size);
    qvz::fuzz::WriteFile(dir / "NV1X.qvz", qvz::BuildDataFile(script, qvz::fuzz::SmallEntries()));

    qvz::InstallRigOptions options;
    options.dir = dir;
    options.thinkMs = 10;
    options.idleSeconds = 30; // a small idle limit keeps every input fast
    options.maxSeconds = 36000;
    std::string error;
    std::unique_ptr<qvz::InstallRig> rig = qvz::InstallRig::Create(options, error);
    rig->Run();
    return rig->Transcript();
}

} // namespace

Seeds qvz::fuzz::MakeSeeds() {
    Seeds seeds;
    auto add = [&seeds](const std::string& text) { seeds.emplace_back(text.begin(), text.end()); };
    qvz::SampleOptions options;
    options.entryKiB = 4;
    options.bigMiB = 1;
    for (const qvz::SampleFile& sample : qvz::MakeSamples(options)) {
        add(sample.script);
    }
    add("KEYWORD,\"NV1X-UPDATE\"\r\nSET_UPDATE_MODE_ON\r\nUP_BAUDRATE\r\nSET_UPDATE_DEVICE,0,"
        "MAIN\r\n"
        "OPEN_DATA_FILE,00,main.bin\r\nOPEN_DATA_FILE,1,\"Wave.ROM\"\r\n"
        "UPDATE_BLOCK,100,FFFF,00,10\r\nUPDATE_DEVICE,0,3,01,1\r\nUPDATE_AREA,0,7,0,0,100\r\n"
        "IF\r\nAREA_CHECK,01,0,00000000,80\r\nUPDATE_BLOCK,0,80,01,0\r\nENDIF\r\n"
        "MODEL_NAME,NV10\r\nRESET_BAUDRATE\r\nSET_UPDATE_MODE_OFF");
    add("if\r\narea_check,00,0,0,0\r\n endif\r\nendif,x\r\n; c\r\n# "
        "c\r\n\r\nupdate_block,0,1,00,0");
    add("OPEN_DATA_FILE,31,empty.bin\r\nOPEN_DATA_FILE,32,main.bin\r\nAREA_CHECK,00,0,0");
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) {
        return 0; // a script's size only lengthens the run, it reaches nothing new
    }
    const std::vector<qvz::SimEvent> transcript = RunScript(data, size);
    qvz::fuzz::CheckRun(transcript);
    qvz::fuzz::CheckSentMessages(transcript);
    return 0;
}
