#include "themes/registry.h"

#include "themes/feed.h"

#include <algorithm>

namespace lumatap::themes {

ThemeRegistry::ThemeRegistry() {
    rebuild();
}

Theme ThemeRegistry::getTheme(const QString& id) const {
    const auto it = index_.constFind(id);
    // Index 0 is spectral: the built-ins always come first.
    return themes_.at(it == index_.cend() ? 0 : *it);
}

ThemeRegistry::ListenerId ThemeRegistry::onThemesChange(Callback callback) {
    const ListenerId id = nextId_++;
    listeners_.push_back(std::make_shared<Listener>(Listener{id, std::move(callback)}));
    return id;
}

void ThemeRegistry::removeThemesListener(ListenerId id) {
    const auto it = std::find_if(listeners_.begin(), listeners_.end(),
                                 [id](const auto& l) { return l->id == id; });
    if (it != listeners_.end()) {
        (*it)->active = false; // a notification in progress must not call it any more
        listeners_.erase(it);
    }
}

void ThemeRegistry::rebuild(const QJsonArray& remote) {
    QList<Theme> themes;
    QHash<QString, qsizetype> index;
    themes.reserve(qsizetype(BUILTIN.size()) + MAX_THEMES);
    const auto add = [&](const Theme& t) {
        if (!index.contains(t.id)) {
            index.insert(t.id, themes.size());
            themes.append(t);
        }
    };
    for (const Theme& t : BUILTIN) {
        add(t);
    }
    int kept = 0;
    for (const QJsonValue& description : remote) {
        if (kept == MAX_THEMES) {
            break;
        }
        if (auto t = validate(description)) {
            ++kept; // duplicates count toward the cap too
            add(*t);
        }
    }
    themes_ = std::move(themes);
    index_ = std::move(index);

    // A snapshot, so listeners may add or remove listeners while being notified.
    const auto snapshot = listeners_;
    for (const auto& l : snapshot) {
        if (l->active) {
            l->callback();
        }
    }
}

} // namespace lumatap::themes
