#pragma once

#include "platform/overlaysurface.h"

#include <QRegion>

#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;
struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct wl_surface;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct wp_viewporter;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace lumatap::platform::wayland {

// The band as a zwlr_layer_shell_v1 surface (wlroots compositors such as sway, KWin):
// overlay layer, so above fullscreen windows; anchored to the left, right and top (or
// bottom) edges of one output, 120 logical units high; no exclusive zone, no keyboard
// interactivity and an empty input region, so it never takes a click or the focus.
//
// It speaks Wayland over a connection of its own (Qt's windows stay on XWayland), watched
// by a socket notifier on the main thread. Pixels go through shared memory:
// WL_SHM_FORMAT_ARGB8888 is premultiplied ARGB32 in native byte order, the canvas's own
// format, so a frame is a copy of its changed rows into a buffer the compositor does not
// hold (two, a third while both are held), and its frame callback paces the next frame.
// HiDPI: a fractional scale with a viewport where offered, else the output's integer scale.
// A new surface is made when its output goes or the chosen one comes back.
class LayerShellBand final : public OverlaySurface {
public:
    // Nothing when there is no Wayland display or it offers no layer shell.
    static std::unique_ptr<LayerShellBand> connect();
    ~LayerShellBand() override;

    QSize bandSize() const override { return size_; }
    double pixelRatio() const override { return ratio_; }
    double refreshRate() const override;
    void present(const render::BandCanvas& canvas, const QRect& logicalRect) override;
    bool framePending() const override { return frame_ != nullptr; }
    void setListener(Listener listener) override { listener_ = std::move(listener); }

    void setEdge(bool bottom) override;
    std::vector<Output> outputs() const override;
    void setOutput(const QString& name) override;
    void onOutputsChanged(std::function<void()> changed) override {
        outputsChanged_ = std::move(changed);
    }
    void onLost(std::function<void()> lost) override { lost_ = std::move(lost); }

    struct OutputEntry;
    struct Buffer;

private:
    LayerShellBand() = default;
    bool bind();

    // Registry and output events.
    void addGlobal(std::uint32_t name, const char* interface, std::uint32_t version);
    void removeGlobal(std::uint32_t name);
    void watchOutput(OutputEntry& entry);
    void outputDone(OutputEntry& entry);

    // The surface's life.
    OutputEntry* chosenOutput() const;
    void followOutputs();
    void createSurface();
    void destroySurface();
    void configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height);
    void closed();
    void setRatio(double ratio);
    void applyEdge();

    // Frames.
    void commitPending();
    Buffer* freeBuffer(QSize pixels);
    void frameDone();
    void released(Buffer& buffer);

    // The connection.
    void readEvents();
    void flush();
    void fail();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractionalScales_ = nullptr;
    std::vector<std::unique_ptr<OutputEntry>> outputs_;
    std::unique_ptr<QSocketNotifier> notifier_;

    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    wp_fractional_scale_v1* fractionalScale_ = nullptr;
    OutputEntry* on_ = nullptr; // the output the surface was made for
    bool configured_ = false;
    bool fractional_ = false; // the compositor sends a preferred fractional scale
    wl_callback* frame_ = nullptr;
    std::vector<std::unique_ptr<Buffer>> buffers_;

    QSize size_;
    double ratio_ = 1;
    bool bottom_ = false;
    QString wanted_;
    const render::BandCanvas* canvas_ = nullptr;
    QRegion pending_; // device pixels not yet committed
    bool failed_ = false;

    Listener listener_;
    std::function<void()> outputsChanged_;
    std::function<void()> lost_;
};

} // namespace lumatap::platform::wayland
