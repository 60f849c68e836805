/*
 * Keeps two intrusive lists, one of names and one of constants, that each entry joins when it is
 * constructed. A later pass per list then makes each entry's interpreter object, stopping at the
 * first failure.
 */
#include "names.hpp"

namespace frame {

namespace {
// These are the list heads. Each constructor pushes its entry onto the front, so a pass visits
// entries in the reverse order of their construction.
constinit Name *registered_names = nullptr;
constinit Constant *registered_constants = nullptr;
}  // namespace

Name::Name(const char *text) noexcept : text_(text), next_(registered_names) { registered_names = this; }

int Name::intern_all() noexcept {
    for (Name *name = registered_names; name != nullptr; name = name->next_) {
        // An entry made by an earlier pass is skipped, so running the pass again after a failure
        // makes only what is still empty.
        if (name->object_ == nullptr) {
            name->object_ = PyUnicode_InternFromString(name->text_);
            if (name->object_ == nullptr) {
                return -1;
            }
        }
    }
    return 0;
}

Constant::Constant(Factory factory) noexcept : factory_(factory), next_(registered_constants) {
    registered_constants = this;
}

int Constant::make_all() noexcept {
    for (Constant *constant = registered_constants; constant != nullptr; constant = constant->next_) {
        if (constant->object_ == nullptr) {
            // The factory's new reference is kept as the object, and nullptr ends the pass with
            // -1.
            constant->object_ = constant->factory_();
            if (constant->object_ == nullptr) {
                return -1;
            }
        }
    }
    return 0;
}

}  // namespace frame
