// The store's in-app review request: the game hands over its package identifier and relies on nothing back.
#pragma once
#include <memory>
#include <string>

namespace eng {

class review_service {
public:
    virtual ~review_service() = default;
    // Asks the store to show its review page for the package.
    virtual void request_review(const std::string& package_id) = 0;
};

// The review service the game uses; until one is installed, a recording one.
review_service& review();
void review_install(std::unique_ptr<review_service> service);
// Records the call and opens nothing (headless runs and the desktop, which has no store).
std::unique_ptr<review_service> make_recording_review();

}  // namespace eng
