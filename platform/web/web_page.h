// The page's HTML pieces the browser backend asks for: the dialogs, links, the video stand-in and the
// state of the asset packs the page fetches after the first.
#pragma once
#include <optional>
#include <string>

namespace eng {

enum class web_dialog_kind { message = 0, question = 1, input = 2 };

// Shows a dialog over the canvas and waits for it while the browser goes on; the typed text (empty for a
// message or a question) on OK, nothing on cancel.
std::optional<std::string> web_dialog(web_dialog_kind kind, const std::string& text, const std::string& initial);
// Opens an http or https link in a new tab; any other link is refused.
void web_open_link(const std::string& url);
// Shows the video stand-in's board over the canvas for a number of seconds.
void web_show_video(int seconds);

// Whether the asset packs a scene needs are in: in, on their way, or failing to arrive (the page tries
// again by itself).
enum class web_part_state { here = 1, coming = 0, failing = -1 };
web_part_state web_scene_files(const std::string& scene);

}  // namespace eng
