#pragma once

#include "themes/theme.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace lumatap::themes {

// Feed themes a registry takes at most, counted after validation and before
// de-duplication.
inline constexpr int MAX_THEMES = 64;

// The themes one view can choose from: the built-ins in their order, then the valid
// feed themes in feed order. Each view owns its own instance; it is not thread-safe
// and belongs to the thread of its view.
class ThemeRegistry {
public:
    using Callback = std::function<void()>;
    using ListenerId = quint64;

    // Starts with the built-ins only. No listener exists yet, so nobody is called.
    ThemeRegistry();

    // The theme with that id, or spectral when the registry holds no such id.
    // A copy: it stays valid across later rebuilds.
    Theme getTheme(const QString& id) const;

    // Every theme in registry order (implicitly shared, cheap to copy).
    QList<Theme> listThemes() const { return themes_; }

    // Calls `callback` after every rebuild, in registration order, once per rebuild.
    // Each registration is a separate listener; keep the id to remove it when the
    // callback's owner goes away before the registry does.
    ListenerId onThemesChange(Callback callback);
    void removeThemesListener(ListenerId id);

    // Replaces the whole registry with the built-ins plus the descriptions in `remote`
    // that pass `validate`: the first MAX_THEMES valid ones, of which an id already
    // present (a built-in or an earlier feed theme) is skipped. Then calls every
    // listener, also when nothing changed.
    void rebuild(const QJsonArray& remote = {});

private:
    struct Listener {
        ListenerId id;
        Callback callback;
        bool active = true;
    };

    QList<Theme> themes_;
    QHash<QString, qsizetype> index_;
    std::vector<std::shared_ptr<Listener>> listeners_;
    ListenerId nextId_ = 1;
};

} // namespace lumatap::themes
