// The current device, and the quiet one used until a backend sets its own.
#include "engine/device.h"

#include "engine/game.h"

namespace eng {
namespace {

// Closes every dialog at once, cancels every text input, opens nothing and knows no installed app.
class quiet_device : public device {
public:
    void message_box(const std::string&) override {}
    std::optional<std::string> text_input(const std::string&, const std::string&) override { return std::nullopt; }
    void open_link(const std::string&) override {}
    bool app_installed(const std::string&) override { return false; }
    void end_application() override { world().quit(0); }
};

quiet_device quiet;
device* current = nullptr;
std::function<std::string(const std::string&)> shaper;

}  // namespace

void device::set_shaper(std::function<std::string(const std::string&)> f) { shaper = std::move(f); }
std::string device::shape(const std::string& text) { return shaper ? shaper(text) : text; }

void set_device(device* d) { current = d; }
device& device_services() { return current ? *current : quiet; }

}  // namespace eng
