#include "platform/wayland/layershellband.h"

#include "core/placement.h"
#include "render/bandcanvas.h"

#include <QSocketNotifier>
#include <QTimer>

#include <wayland-client.h>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
// The layer shell names an argument `namespace`, a C++ keyword.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace lumatap::platform::wayland {

namespace {

// Two buffers let one be drawn while the compositor shows the other; a third covers a
// compositor that holds both for a moment (while it copies one to the screen).
constexpr std::size_t kMaxBuffers = 3;
// The fractional-scale protocol counts in 120ths.
constexpr double kFractionalDenominator = 120.0;

} // namespace

struct LayerShellBand::OutputEntry {
    LayerShellBand* band = nullptr;
    std::uint32_t global = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    QString name;
    QString description;
    QPoint position; // logical, from xdg-output; else the compositor-space position
    QSize logical;   // from xdg-output; else the mode size over the scale
    QSize mode;
    int scale = 1;
    int refreshMilliHz = 0;
    bool known = false; // its first done has come
};

struct LayerShellBand::Buffer {
    LayerShellBand* band = nullptr;
    wl_buffer* buffer = nullptr;
    uchar* data = nullptr;
    std::size_t bytes = 0;
    QSize pixels;
    int stride = 0;
    bool busy = false;     // attached and not released yet
    bool obsolete = false; // of an old size: goes once released
    QRegion stale;         // device pixels changed since it was last drawn into

    ~Buffer() {
        if (buffer != nullptr) {
            wl_buffer_destroy(buffer);
        }
        if (data != nullptr) {
            ::munmap(data, bytes);
        }
    }
};

namespace {

void outputGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t,
                    std::int32_t, std::int32_t, const char*, const char*, std::int32_t) {
    auto* e = static_cast<LayerShellBand::OutputEntry*>(data);
    if (e->xdg == nullptr) {
        e->position = QPoint(x, y);
    }
}

void outputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h,
                std::int32_t refresh) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        auto* e = static_cast<LayerShellBand::OutputEntry*>(data);
        e->mode = QSize(w, h);
        e->refreshMilliHz = refresh;
    }
}

void outputScale(void* data, wl_output*, std::int32_t factor) {
    static_cast<LayerShellBand::OutputEntry*>(data)->scale = std::max(1, factor);
}

void outputName(void* data, wl_output*, const char* name) {
    static_cast<LayerShellBand::OutputEntry*>(data)->name = QString::fromUtf8(name);
}

void outputDescription(void* data, wl_output*, const char* description) {
    static_cast<LayerShellBand::OutputEntry*>(data)->description = QString::fromUtf8(description);
}

void xdgPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    static_cast<LayerShellBand::OutputEntry*>(data)->position = QPoint(x, y);
}

void xdgSize(void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
    static_cast<LayerShellBand::OutputEntry*>(data)->logical = QSize(w, h);
}

void xdgName(void* data, zxdg_output_v1*, const char* name) {
    static_cast<LayerShellBand::OutputEntry*>(data)->name = QString::fromUtf8(name);
}

void xdgDescription(void* data, zxdg_output_v1*, const char* description) {
    static_cast<LayerShellBand::OutputEntry*>(data)->description = QString::fromUtf8(description);
}

// A file in memory of `bytes`, for a shared-memory pool.
int memoryFile(std::size_t bytes) {
    const int fd = ::memfd_create("lumatap-band", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return -1;
    }
    int r = 0;
    do {
        r = ::ftruncate(fd, static_cast<off_t>(bytes));
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::unique_ptr<LayerShellBand> LayerShellBand::connect() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    std::unique_ptr<LayerShellBand> band(new LayerShellBand);
    band->display_ = display;
    if (!band->bind()) {
        return nullptr;
    }
    return band;
}

bool LayerShellBand::bind() {
    static const wl_registry_listener registry = {
        .global =
            [](void* data, wl_registry*, std::uint32_t name, const char* interface,
               std::uint32_t version) {
                static_cast<LayerShellBand*>(data)->addGlobal(name, interface, version);
            },
        .global_remove =
            [](void* data, wl_registry*, std::uint32_t name) {
                static_cast<LayerShellBand*>(data)->removeGlobal(name);
            },
    };
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registry, this);
    // The globals, then what the outputs say about themselves.
    if (wl_display_roundtrip(display_) < 0 || compositor_ == nullptr || shm_ == nullptr ||
        layerShell_ == nullptr || wl_display_roundtrip(display_) < 0 || outputs_.empty()) {
        return false;
    }
    notifier_ =
        std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readEvents(); });
    createSurface();
    flush();
    return !failed_;
}

LayerShellBand::~LayerShellBand() {
    notifier_.reset();
    destroySurface();
    buffers_.clear();
    for (auto& e : outputs_) {
        if (e->xdg != nullptr) {
            zxdg_output_v1_destroy(e->xdg);
        }
        if (e->output != nullptr) {
            wl_output_destroy(e->output);
        }
    }
    outputs_.clear();
    if (fractionalScales_ != nullptr) {
        wp_fractional_scale_manager_v1_destroy(fractionalScales_);
    }
    if (viewporter_ != nullptr) {
        wp_viewporter_destroy(viewporter_);
    }
    if (xdgOutputs_ != nullptr) {
        zxdg_output_manager_v1_destroy(xdgOutputs_);
    }
    if (layerShell_ != nullptr) {
        zwlr_layer_shell_v1_destroy(layerShell_);
    }
    if (shm_ != nullptr) {
        wl_shm_destroy(shm_);
    }
    if (compositor_ != nullptr) {
        wl_compositor_destroy(compositor_);
    }
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
    if (display_ != nullptr) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

void LayerShellBand::addGlobal(std::uint32_t name, const char* interface, std::uint32_t version) {
    const auto bindAs = [&](const wl_interface* type, std::uint32_t upTo) {
        return wl_registry_bind(registry_, name, type, std::min(version, upTo));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= 4) {
        // Version 4 brings damage in buffer coordinates.
        compositor_ = static_cast<wl_compositor*>(bindAs(&wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        shm_ = static_cast<wl_shm*>(bindAs(&wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        layerShell_ = static_cast<zwlr_layer_shell_v1*>(bindAs(&zwlr_layer_shell_v1_interface, 4));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && version >= 2) {
        // Version 2 names the outputs; version 3 sends their details without a done of its own.
        xdgOutputs_ =
            static_cast<zxdg_output_manager_v1*>(bindAs(&zxdg_output_manager_v1_interface, 3));
        for (auto& e : outputs_) {
            watchOutput(*e);
        }
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
        viewporter_ = static_cast<wp_viewporter*>(bindAs(&wp_viewporter_interface, 1));
    } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
        fractionalScales_ = static_cast<wp_fractional_scale_manager_v1*>(
            bindAs(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto entry = std::make_unique<OutputEntry>();
        entry->band = this;
        entry->global = name;
        // Version 4 names the output itself; older compositors name it through xdg-output.
        entry->output = static_cast<wl_output*>(bindAs(&wl_output_interface, 4));
        static const wl_output_listener listener = {
            .geometry = outputGeometry,
            .mode = outputMode,
            .done =
                [](void* data, wl_output*) {
                    auto* e = static_cast<OutputEntry*>(data);
                    e->band->outputDone(*e);
                },
            .scale = outputScale,
            .name = outputName,
            .description = outputDescription,
        };
        wl_output_add_listener(entry->output, &listener, entry.get());
        watchOutput(*entry);
        outputs_.push_back(std::move(entry));
    }
}

void LayerShellBand::watchOutput(OutputEntry& entry) {
    if (xdgOutputs_ == nullptr || entry.xdg != nullptr) {
        return;
    }
    static const zxdg_output_v1_listener listener = {
        .logical_position = xdgPosition,
        .logical_size = xdgSize,
        .done = [](void*, zxdg_output_v1*) {}, // version 3: wl_output's done covers it
        .name = xdgName,
        .description = xdgDescription,
    };
    entry.xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, entry.output);
    zxdg_output_v1_add_listener(entry.xdg, &listener, &entry);
}

void LayerShellBand::outputDone(OutputEntry& entry) {
    if (entry.logical.isEmpty() && !entry.mode.isEmpty()) {
        entry.logical = entry.mode / entry.scale;
    }
    entry.known = true;
    if (notifier_ == nullptr) {
        return; // still starting: the surface is made once all outputs are known
    }
    followOutputs();
    if (&entry == on_ && !fractional_) {
        setRatio(entry.scale);
    }
    if (outputsChanged_) {
        outputsChanged_();
    }
}

void LayerShellBand::removeGlobal(std::uint32_t name) {
    const auto it = std::find_if(outputs_.begin(), outputs_.end(),
                                 [name](const auto& e) { return e->global == name; });
    if (it == outputs_.end()) {
        return;
    }
    if (it->get() == on_) {
        // The compositor closes a layer surface whose output goes; make the new one now.
        destroySurface();
    }
    if ((*it)->xdg != nullptr) {
        zxdg_output_v1_destroy((*it)->xdg);
    }
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>((*it)->output)) >= 3) {
        wl_output_release((*it)->output);
    } else {
        wl_output_destroy((*it)->output);
    }
    outputs_.erase(it);
    followOutputs();
    if (outputsChanged_) {
        outputsChanged_();
    }
}

LayerShellBand::OutputEntry* LayerShellBand::chosenOutput() const {
    OutputEntry* first = nullptr;
    OutputEntry* origin = nullptr;
    for (const auto& e : outputs_) {
        if (!e->known) {
            continue;
        }
        if (!wanted_.isEmpty() && e->name == wanted_) {
            return e.get();
        }
        first = first != nullptr ? first : e.get();
        if (origin == nullptr && QRect(e->position, e->logical).contains(0, 0)) {
            origin = e.get();
        }
    }
    return origin != nullptr ? origin : first;
}

void LayerShellBand::followOutputs() {
    OutputEntry* chosen = chosenOutput();
    if (chosen != on_ || surface_ == nullptr) {
        destroySurface();
        createSurface();
        flush();
    }
}

std::vector<OverlaySurface::Output> LayerShellBand::outputs() const {
    std::vector<Output> list;
    for (const auto& e : outputs_) {
        if (e->known) {
            list.push_back({e->name, e->description, QRect(e->position, e->logical),
                            static_cast<double>(e->scale)});
        }
    }
    return list;
}

void LayerShellBand::setOutput(const QString& name) {
    wanted_ = name;
    followOutputs();
}

void LayerShellBand::setEdge(bool bottom) {
    if (bottom == bottom_) {
        return;
    }
    bottom_ = bottom;
    if (layer_ != nullptr) {
        applyEdge();
        wl_surface_commit(surface_); // the compositor answers with a configure
        flush();
    }
}

void LayerShellBand::applyEdge() {
    const std::uint32_t sides =
        ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
    zwlr_layer_surface_v1_set_anchor(layer_, sides | (bottom_ ? ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM
                                                              : ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP));
    // At the top the band covers the monitor's top edge, panels included (−1: ignore them);
    // at the bottom it sits right above the bottom panels (0: kept clear of them).
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, bottom_ ? 0 : -1);
}

void LayerShellBand::createSurface() {
    on_ = chosenOutput();
    if (on_ == nullptr) {
        return; // no output now; one coming makes the surface
    }
    surface_ = wl_compositor_create_surface(compositor_);
    // An empty region, not none: no input region at all would mean the whole surface.
    wl_region* nothing = wl_compositor_create_region(compositor_);
    wl_surface_set_input_region(surface_, nothing);
    wl_region_destroy(nothing);
    fractional_ = false;
    if (fractionalScales_ != nullptr && viewporter_ != nullptr) {
        viewport_ = wp_viewporter_get_viewport(viewporter_, surface_);
        fractionalScale_ =
            wp_fractional_scale_manager_v1_get_fractional_scale(fractionalScales_, surface_);
        static const wp_fractional_scale_v1_listener listener = {
            .preferred_scale =
                [](void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
                    auto* band = static_cast<LayerShellBand*>(data);
                    band->fractional_ = true;
                    band->setRatio(scale / kFractionalDenominator);
                },
        };
        wp_fractional_scale_v1_add_listener(fractionalScale_, &listener, this);
    }
    layer_ = zwlr_layer_shell_v1_get_layer_surface(layerShell_, surface_, on_->output,
                                                   ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "lumatap");
    static const zwlr_layer_surface_v1_listener listener = {
        .configure =
            [](void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t w,
               std::uint32_t h) { static_cast<LayerShellBand*>(data)->configured(serial, w, h); },
        .closed = [](void* data,
                     zwlr_layer_surface_v1*) { static_cast<LayerShellBand*>(data)->closed(); },
    };
    zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
    // The width follows the anchors; the height is the band's.
    zwlr_layer_surface_v1_set_size(layer_, 0, static_cast<std::uint32_t>(kBandLogicalHeight));
    applyEdge();
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, 0); // none
    wl_surface_commit(surface_);
    // Until the compositor says otherwise: the output's width, its integer scale.
    if (size_.isEmpty()) {
        size_ = QSize(on_->logical.width(), static_cast<int>(kBandLogicalHeight));
    }
    ratio_ = on_->scale;
}

void LayerShellBand::destroySurface() {
    if (frame_ != nullptr) {
        wl_callback_destroy(frame_);
        frame_ = nullptr;
    }
    if (fractionalScale_ != nullptr) {
        wp_fractional_scale_v1_destroy(fractionalScale_);
        fractionalScale_ = nullptr;
    }
    if (viewport_ != nullptr) {
        wp_viewport_destroy(viewport_);
        viewport_ = nullptr;
    }
    if (layer_ != nullptr) {
        zwlr_layer_surface_v1_destroy(layer_);
        layer_ = nullptr;
    }
    if (surface_ != nullptr) {
        wl_surface_destroy(surface_);
        surface_ = nullptr;
    }
    // Held buffers are the compositor's until it lets go; it does once the surface goes.
    for (auto& b : buffers_) {
        b->obsolete = true;
    }
    std::erase_if(buffers_, [](const auto& b) { return !b->busy; });
    configured_ = false;
    on_ = nullptr;
}

void LayerShellBand::configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height) {
    zwlr_layer_surface_v1_ack_configure(layer_, serial);
    const QSize size(static_cast<int>(width), static_cast<int>(height));
    const bool first = !configured_;
    configured_ = true;
    if ((size != size_ && !size.isEmpty()) || first) {
        if (!size.isEmpty()) {
            size_ = size;
        }
        // The band is drawn anew at the new size; its first frame maps the surface.
        if (listener_.resized) {
            listener_.resized();
        }
    } else {
        wl_surface_commit(surface_); // what the configure answered applies with a commit
    }
    flush();
}

void LayerShellBand::closed() {
    // The compositor took the surface away (its output went, or it wanted to); a fresh one
    // goes where the band belongs now, from the event loop rather than inside this event.
    destroySurface();
    QTimer::singleShot(0, notifier_.get(), [this] { followOutputs(); });
}

void LayerShellBand::setRatio(double ratio) {
    if (!(ratio > 0) || ratio == ratio_) {
        return;
    }
    ratio_ = ratio;
    if (configured_ && listener_.resized) {
        listener_.resized();
    }
}

double LayerShellBand::refreshRate() const {
    return on_ != nullptr ? on_->refreshMilliHz / 1000.0 : 0;
}

void LayerShellBand::present(const render::BandCanvas& canvas, const QRect& logicalRect) {
    canvas_ = &canvas;
    const qreal r = canvas.ratio();
    const QRect device = QRectF(logicalRect.x() * r, logicalRect.y() * r, logicalRect.width() * r,
                                logicalRect.height() * r)
                             .toAlignedRect() &
                         canvas.image().rect();
    pending_ += device;
    if (frame_ == nullptr) {
        commitPending();
    }
}

LayerShellBand::Buffer* LayerShellBand::freeBuffer(QSize pixels) {
    for (auto& b : buffers_) {
        if (!b->busy && !b->obsolete && b->pixels == pixels) {
            return b.get();
        }
    }
    // Buffers of another size are no use any more.
    for (auto& b : buffers_) {
        b->obsolete = b->obsolete || b->pixels != pixels;
    }
    std::erase_if(buffers_, [](const auto& b) { return b->obsolete && !b->busy; });
    if (buffers_.size() >= kMaxBuffers) {
        return nullptr; // every buffer is the compositor's: the next release commits
    }
    auto b = std::make_unique<Buffer>();
    b->band = this;
    b->pixels = pixels;
    b->stride = pixels.width() * 4;
    b->bytes = static_cast<std::size_t>(b->stride) * static_cast<std::size_t>(pixels.height());
    const int fd = memoryFile(b->bytes);
    if (fd < 0) {
        return nullptr;
    }
    void* mapped = ::mmap(nullptr, b->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    b->data = static_cast<uchar*>(mapped);
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(b->bytes));
    b->buffer = wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(), b->stride,
                                          WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    static const wl_buffer_listener listener = {
        .release =
            [](void* data, wl_buffer*) {
                auto* buffer = static_cast<Buffer*>(data);
                buffer->band->released(*buffer);
            },
    };
    wl_buffer_add_listener(b->buffer, &listener, b.get());
    // A new buffer holds nothing yet: all of it is to be drawn.
    b->stale = QRegion(QRect(QPoint(0, 0), pixels));
    buffers_.push_back(std::move(b));
    return buffers_.back().get();
}

void LayerShellBand::commitPending() {
    if (!configured_ || canvas_ == nullptr || pending_.isEmpty() || frame_ != nullptr) {
        return;
    }
    const QImage& image = canvas_->image();
    if (image.isNull()) {
        return;
    }
    Buffer* buffer = freeBuffer(image.size());
    if (buffer == nullptr) {
        return;
    }
    // What changed since this buffer was last drawn: its own backlog and this frame.
    const QRegion copy = (buffer->stale + pending_) & QRect(QPoint(0, 0), image.size());
    for (const QRect& rect : copy) {
        const std::size_t bytes = static_cast<std::size_t>(rect.width()) * 4;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            std::memcpy(buffer->data + static_cast<std::size_t>(y) * buffer->stride +
                            static_cast<std::size_t>(rect.x()) * 4,
                        image.constScanLine(y) + static_cast<std::size_t>(rect.x()) * 4, bytes);
        }
    }
    buffer->stale = QRegion();
    for (auto& other : buffers_) {
        if (other.get() != buffer) {
            other->stale += pending_;
        }
    }
    wl_surface_attach(surface_, buffer->buffer, 0, 0);
    for (const QRect& rect : pending_) {
        wl_surface_damage_buffer(surface_, rect.x(), rect.y(), rect.width(), rect.height());
    }
    if (viewport_ != nullptr) {
        wp_viewport_set_destination(viewport_, size_.width(), size_.height());
    } else {
        wl_surface_set_buffer_scale(surface_, std::max(1, static_cast<int>(std::lround(ratio_))));
    }
    static const wl_callback_listener listener = {
        .done = [](void* data, wl_callback*,
                   std::uint32_t) { static_cast<LayerShellBand*>(data)->frameDone(); },
    };
    frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_, &listener, this);
    wl_surface_commit(surface_);
    buffer->busy = true;
    pending_ = QRegion();
    flush();
}

void LayerShellBand::frameDone() {
    wl_callback_destroy(frame_);
    frame_ = nullptr;
    if (listener_.frameReady) {
        listener_.frameReady(); // the loop's next frame, if it wants one
    }
    commitPending(); // what was presented meanwhile and not committed yet
}

void LayerShellBand::released(Buffer& buffer) {
    buffer.busy = false;
    if (buffer.obsolete) {
        std::erase_if(buffers_, [&buffer](const auto& b) { return b.get() == &buffer; });
    }
    commitPending();
}

void LayerShellBand::readEvents() {
    if (wl_display_dispatch(display_) < 0) {
        fail();
        return;
    }
    flush();
}

void LayerShellBand::flush() {
    if (failed_) {
        return;
    }
    // A full socket (EAGAIN) sends the rest with the next flush; anything else is a lost
    // connection.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        fail();
    }
}

void LayerShellBand::fail() {
    if (failed_) {
        return;
    }
    failed_ = true;
    if (notifier_ != nullptr) {
        notifier_->setEnabled(false);
        // Its owner may destroy the band: not from inside one of its own events.
        QTimer::singleShot(0, notifier_.get(), [this] {
            if (lost_) {
                lost_();
            }
        });
    }
}

} // namespace lumatap::platform::wayland
