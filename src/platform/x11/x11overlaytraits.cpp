#include "platform/x11/x11overlaytraits.h"

#include <QRegion>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace lumatap::platform::x11 {

namespace {

// Gathers a burst of restacking (a dragged window reports every step) into one check,
// and keeps a client that raises itself back after every check from making us spin.
constexpr int kRestackDelayMs = 20;
// mutter maps an XWayland window a while after it is shown; a repaint after that takes
// the input shape along.
constexpr int kFirstRearmDelayMs = 500;

template <typename T> struct FreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply<T>>;

std::uint32_t internAtom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
}

} // namespace

X11OverlayTraits::X11OverlayTraits(bool waylandSession)
    : waylandSession_(waylandSession) {
    restack_.setSingleShot(true);
    restack_.setInterval(kRestackDelayMs);
    QObject::connect(&restack_, &QTimer::timeout, &restack_, [this] { keepAbove(); });
    firstRearm_.setSingleShot(true);
    firstRearm_.setInterval(kFirstRearmDelayMs);
    QObject::connect(&firstRearm_, &QTimer::timeout, &firstRearm_, [this] {
        if (window_ != nullptr) {
            window_->requestUpdate(); // the band repaints itself, re-arming as it does
        }
    });
    // The same delay gathers the property and geometry changes of one transition.
    frontCheck_.setSingleShot(true);
    frontCheck_.setInterval(kRestackDelayMs);
    QObject::connect(&frontCheck_, &QTimer::timeout, &frontCheck_, [this] { checkFront(); });
}

X11OverlayTraits::~X11OverlayTraits() {
    notifier_.reset();
    if (connection_ != nullptr) {
        xcb_disconnect(connection_);
    }
}

void X11OverlayTraits::apply(QWindow& window) {
    // Qt makes a window that bypasses the manager override-redirect; it keeps the empty
    // input shape and the no-focus hint it sets for the other flags.
    window.setFlags(window.flags() | Qt::BypassWindowManagerHint);
    window_ = &window;

    int screen = 0;
    connection_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection_) != 0) {
        return; // the band still works; only its stacking is left to the X server
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    if (it.rem == 0) {
        return;
    }
    root_ = it.data->root;
    selectRootEvents();
    watchCompositor(screen);
    rearmInput_ = waylandSession_ && windowManagerIsMutter();
    if (rearmInput_) {
        QObject::connect(&window, &QWindow::visibleChanged, &firstRearm_, [this](bool visible) {
            if (visible) {
                firstRearm_.start();
            }
        });
    }
    xcb_flush(connection_);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readEvents(); });
}

void X11OverlayTraits::watchCompositor(int screen) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const xcb_intern_atom_cookie_t atom =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    const Reply<xcb_intern_atom_reply_t> atomReply(
        xcb_intern_atom_reply(connection_, atom, nullptr));
    if (!atomReply) {
        return;
    }
    compositorSelection_ = atomReply->atom;
    if (xfixes != nullptr && xfixes->present != 0) {
        // The version must be asked before any other XFixes request.
        const Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
            connection_, xcb_xfixes_query_version(connection_, 1, 0), nullptr));
        if (version) {
            xfixesEvent_ = xfixes->first_event;
            xcb_xfixes_select_selection_input(
                connection_, root_, compositorSelection_,
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        }
    }
    // Asked after the watch is on, so no change falls between the two.
    const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, compositorSelection_), nullptr));
    if (owner) {
        composited_ = owner->owner != XCB_WINDOW_NONE;
    }
}

bool X11OverlayTraits::windowManagerIsMutter() {
    const auto atom = [this](const char* name) { return internAtom(connection_, name); };
    // The window manager names itself on the window that _NET_SUPPORTING_WM_CHECK names.
    const Reply<xcb_get_property_reply_t> check(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW,
                         0, 1),
        nullptr));
    if (!check || xcb_get_property_value_length(check.get()) != 4) {
        return false;
    }
    const auto wm = *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
    const Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, wm, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 64),
        nullptr));
    if (!name) {
        return false;
    }
    const std::string_view text(
        static_cast<const char*>(xcb_get_property_value(name.get())),
        static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
    return text == "Mutter" || text == "GNOME Shell";
}

void X11OverlayTraits::beforeRepaint() {
    if (!rearmInput_ || window_ == nullptr || !composited_) {
        return;
    }
    wholeShape_ = !wholeShape_;
    window_->setMask(wholeShape_ ? QRegion(QRect(QPoint(0, 0), window_->size())) : QRegion());
}

void X11OverlayTraits::selectRootEvents() {
    // The root's properties change often (a clock's desktop name, the client list); they
    // are read only while the front window is watched.
    const std::uint32_t mask =
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
        (fullscreenChanged_ ? std::uint32_t{XCB_EVENT_MASK_PROPERTY_CHANGE} : 0u);
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
}

FullscreenSight X11OverlayTraits::fullscreenSight() const {
    if (connection_ == nullptr || root_ == 0) {
        return FullscreenSight::None;
    }
    return waylandSession_ ? FullscreenSight::X11Only : FullscreenSight::All;
}

void X11OverlayTraits::watchFullscreen(std::function<void(std::optional<PixelRect>)> changed) {
    fullscreenChanged_ = std::move(changed);
    told_ = false;
    if (fullscreenSight() == FullscreenSight::None) {
        if (fullscreenChanged_) {
            fullscreenChanged_(std::nullopt);
            told_ = true;
        }
        return;
    }
    if (!fullscreenChanged_) {
        frontCheck_.stop();
        followFront(XCB_WINDOW_NONE);
        fullscreen_.reset();
        selectRootEvents();
        xcb_flush(connection_);
        return;
    }
    if (activeWindowAtom_ == XCB_ATOM_NONE) {
        activeWindowAtom_ = internAtom(connection_, "_NET_ACTIVE_WINDOW");
        wmStateAtom_ = internAtom(connection_, "_NET_WM_STATE");
        fullscreenAtom_ = internAtom(connection_, "_NET_WM_STATE_FULLSCREEN");
    }
    selectRootEvents();
    checkFront();
}

void X11OverlayTraits::followFront(std::uint32_t window) {
    if (window == front_) {
        return;
    }
    const std::uint32_t none = 0;
    if (front_ != XCB_WINDOW_NONE) {
        xcb_change_window_attributes(connection_, front_, XCB_CW_EVENT_MASK, &none);
    }
    front_ = window;
    if (front_ != XCB_WINDOW_NONE) {
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, front_, XCB_CW_EVENT_MASK, &mask);
    }
}

std::optional<PixelRect> X11OverlayTraits::fullscreenRect(std::uint32_t window) {
    if (window == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    const auto stateCookie =
        xcb_get_property(connection_, 0, window, wmStateAtom_, XCB_ATOM_ATOM, 0, 64);
    const auto geometryCookie = xcb_get_geometry(connection_, window);
    const auto originCookie = xcb_translate_coordinates(connection_, window, root_, 0, 0);
    const Reply<xcb_get_property_reply_t> state(
        xcb_get_property_reply(connection_, stateCookie, nullptr));
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    const Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(connection_, originCookie, nullptr));
    if (!state || !geometry || !origin || state->format != 32) {
        return std::nullopt;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.get()));
    const int count = xcb_get_property_value_length(state.get()) / 4;
    if (std::find(atoms, atoms + count, fullscreenAtom_) == atoms + count) {
        return std::nullopt;
    }
    return PixelRect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

void X11OverlayTraits::checkFront() {
    if (!fullscreenChanged_) {
        return;
    }
    std::uint32_t active = XCB_WINDOW_NONE;
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root_, activeWindowAtom_, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 4) {
        active = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    }
    // Selected before its state is read, so no change falls between the two.
    followFront(active);
    const std::optional<PixelRect> rect = fullscreenRect(active);
    xcb_flush(connection_);
    if (!told_ || rect != fullscreen_) {
        fullscreen_ = rect;
        told_ = true;
        fullscreenChanged_(rect);
    }
    // Waiting for the replies may have queued events the notifier will not report.
    readEvents();
}

std::uint32_t X11OverlayTraits::bandId() const {
    if (window_ == nullptr || window_->handle() == nullptr) {
        return XCB_WINDOW_NONE;
    }
    return static_cast<std::uint32_t>(window_->winId());
}

void X11OverlayTraits::readEvents() {
    const std::uint32_t band = bandId();
    bool check = false;
    const bool wasComposited = composited_;
    // Only ordinary windows can come up over the band unasked; override-redirect ones are
    // menus and the like, meant to be on top.
    const auto matters = [band](std::uint32_t window, std::uint8_t overrideRedirect) {
        return overrideRedirect == 0 || window == band;
    };
    bool front = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            check = check || matters(e->window, e->override_redirect);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            check = check || matters(e->window, e->override_redirect);
            // The front window, or the frame that holds it, moved or was resized.
            front = front || ((e->window == front_ || e->event == root_) && e->window != band);
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            front = front || (e->window == root_ && e->atom == activeWindowAtom_) ||
                    (e->window == front_ && e->atom == wmStateAtom_);
            break;
        }
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY:
            front = true; // cheap to ask again; the front window may be the one gone
            break;
        case XCB_CIRCULATE_NOTIFY:
            check = true;
            break;
        default:
            if (xfixesEvent_ != 0 &&
                (event->response_type & 0x7f) == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
                const auto* e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
                if (e->selection == compositorSelection_) {
                    composited_ = e->owner != XCB_WINDOW_NONE;
                }
            }
            break; // errors of our restack requests (a sibling gone meanwhile) included
        }
        std::free(event);
    }
    if (xcb_connection_has_error(connection_) != 0) {
        notifier_->setEnabled(false);
        restack_.stop();
        frontCheck_.stop();
        return;
    }
    if (check && !restack_.isActive()) {
        restack_.start();
    }
    if (front && fullscreenChanged_ && !frontCheck_.isActive()) {
        frontCheck_.start();
    }
    if (composited_ != wasComposited && seeThroughChanged_) {
        seeThroughChanged_(composited_);
    }
}

void X11OverlayTraits::keepAbove() {
    const std::uint32_t band = bandId();
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (band != XCB_WINDOW_NONE && tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        int index = count;
        for (int i = 0; i < count; ++i) {
            if (children[i] == band) {
                index = i;
                break;
            }
        }
        // Children come bottom to top; ask about everything above the band in one go.
        std::vector<xcb_get_window_attributes_cookie_t> above;
        for (int i = index + 1; i < count; ++i) {
            above.push_back(xcb_get_window_attributes(connection_, children[i]));
        }
        xcb_window_t topmost = XCB_WINDOW_NONE;
        for (std::size_t k = above.size(); k-- > 0;) {
            const Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(connection_, above[k], nullptr));
            if (topmost == XCB_WINDOW_NONE && attributes &&
                attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                attributes->override_redirect == 0) {
                topmost = children[static_cast<std::size_t>(index) + 1 + k];
            }
        }
        if (topmost != XCB_WINDOW_NONE) {
            const std::uint32_t values[] = {topmost, XCB_STACK_MODE_ABOVE};
            xcb_configure_window(connection_, band,
                                 XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
            xcb_flush(connection_);
        }
    }
    // Waiting for the replies may have queued events the notifier will not report.
    readEvents();
}

} // namespace lumatap::platform::x11
