// Line-host input: any chunks received over the serial link are bounded, the
// request table stays inside its ports and the result line has one code per
// port character.
#include "fuzz/fuzz_support.h"
#include "production/line_host_protocol.h"

namespace {
class Control : public linehost::LineHostRunControl {
public:
    uint32_t SelectedPortMask() const override { return mask; }
    void SetSelectedPortMask(uint32_t m) override { mask = m; }
    void Rescan() override {}
    void StartRun() override { running = true; }
    bool IsRunning() const override { return running; }
    void StopRun() override { running = false; }
    void CloseProgram() override {}
    uint32_t mask = 0xFFF;
    bool running = false;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    Control control;
    control.mask = in.Word() & 0xFFF;
    QByteArray sent;
    linehost::LineHostSession session(control, [&sent](const QByteArray& b) {
        sent = b;
        return true;
    });
    while (in.Left()) {
        // A chunk of at most 64 bytes, as one read of the reader.
        const int n = in.Byte() % (linehost::kChunkSize + 1);
        QByteArray chunk;
        for (int i = 0; i < n && in.Left(); ++i) chunk += char(in.Byte());
        session.HandleReceived(chunk);
        FUZZ_CHECK(session.LastText().size() < linehost::kReceiveBufferSize);
        FUZZ_CHECK(control.mask <= 0xFFF);
        const auto& r = session.Requests();
        FUZZ_CHECK(r.portCount <= uint32_t(linehost::kPortCount));
        for (int p = 0; p < linehost::kPortCount; ++p) session.SetPortResult(p, uint8_t(in.Byte()));
        session.SendResultLine();
        const QByteArray line = linehost::ResultLine(r);
        FUZZ_CHECK(line.startsWith("00 "));
        FUZZ_CHECK(line.size() == 3 + 3 * qsizetype(r.portCount));
        control.running = false;
    }
    return 0;
}
