// Device services: blocking message box and text input, links, installed apps, ending the application.
// Each has a desktop implementation (platform/sdl) and a headless one (platform/headless).
#pragma once
#include <functional>
#include <optional>
#include <string>

namespace eng {

class device {
public:
    virtual ~device() = default;

    // Shows a text with an OK button and returns when the player has closed it.
    virtual void message_box(const std::string& text) = 0;
    // Asks for a line of text under a caption; the typed text on OK, nothing on cancel.
    virtual std::optional<std::string> text_input(const std::string& caption,
                                                  const std::string& initial) = 0;
    // Asks a yes/no question with OK and cancel; true on OK. By default a text input whose text is ignored.
    virtual bool confirm(const std::string& text) { return text_input(text, "").has_value(); }
    // Opens a link in the browser or the matching app.
    virtual void open_link(const std::string& url) = 0;
    // True when an app with this package identifier is installed.
    virtual bool app_installed(const std::string& package) = 0;
    // Ends the application after the current frame.
    virtual void end_application() = 0;

    // Texts of every device's dialogs pass through this before drawing (the game supplies its Persian
    // shaping; identity until then).
    static void set_shaper(std::function<std::string(const std::string&)> f);
    static std::string shape(const std::string& text);
};

// Makes a device the current one; the game reaches it through device_services().
void set_device(device* d);
// The current device; a quiet headless-like one that records nothing when none was set.
device& device_services();

}  // namespace eng
