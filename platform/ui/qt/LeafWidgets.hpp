#pragma once
// The painted content of leaf nodes: text, symbols, images, drawings, shapes, dividers and progress
// indicators. Each copies what it draws from its node, so it never points into a tree that was
// replaced. They ignore the mouse, so clicks reach the button or row around them.

#include "platform/ui/Node.hpp"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace zentrova::ui::qt {

/// A leaf that draws one node; `setNode` takes what the node shows and repaints.
class LeafWidget : public QWidget {
public:
    explicit LeafWidget(QWidget* parent);
    virtual void setNode(const Node& node) = 0;
};

class TextLeaf : public LeafWidget {
public:
    using LeafWidget::LeafWidget;
    void setNode(const Node& node) override;
    const std::string& text() const { return text_; }
    const Environment& environment() const { return env_; }
    /// The width the layout gave the text, unrounded: its lines are laid out at that width, so that
    /// a widget rounded to whole pixels narrower than the text's line does not wrap it.
    void setLayoutWidth(double width);
    /// The width the lines are laid out at: the layout's, else the widget's.
    double lineWidth() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string text_;
    Environment env_;
    std::optional<double> layoutWidth_;
};

class SymbolLeaf : public LeafWidget {
public:
    using LeafWidget::LeafWidget;
    void setNode(const Node& node) override;
    const std::string& symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string symbol_;
    std::string filePath_;
    Color color_;
    ColorScheme scheme_ = ColorScheme::light;
};

class ShapeLeaf : public LeafWidget {
public:
    using LeafWidget::LeafWidget;
    void setNode(const Node& node) override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ShapeContent shape_;
    Color foreground_;
    ColorScheme scheme_ = ColorScheme::light;
};

class ImageLeaf : public LeafWidget {
public:
    using LeafWidget::LeafWidget;
    void setNode(const Node& node) override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::shared_ptr<const ImageData> data_;
    bool interpolation_ = true;
};

class CanvasLeaf : public LeafWidget {
public:
    using LeafWidget::LeafWidget;
    void setNode(const Node& node) override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::shared_ptr<const Drawing> drawing_;
    ColorScheme scheme_ = ColorScheme::light;
};

class DividerLeaf : public LeafWidget {
public:
    using LeafWidget::LeafWidget;
    void setNode(const Node& node) override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorScheme scheme_ = ColorScheme::light;
};

/// A spinner that turns while it is shown, or a bar filled to a fraction.
class ProgressLeaf : public LeafWidget {
public:
    explicit ProgressLeaf(QWidget* parent);
    void setNode(const Node& node) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    std::optional<double> value_;
    ColorScheme scheme_ = ColorScheme::light;
    QTimer timer_;
    int phase_ = 0;
};

class LayerHostView;

/// A live layer tree (a layer-host node): its source is made on the first `setNode` and kept, each
/// later `setNode` updates it, and a LayerHostView paints it and reports when it cannot be seen.
class LayerSourceLeaf : public LeafWidget {
public:
    explicit LayerSourceLeaf(QWidget* parent);
    ~LayerSourceLeaf() override;
    void setNode(const Node& node) override;
    LayerSource* source() const { return source_.get(); }
    LayerHostView* hostView() const { return host_.get(); }

private:
    // Declared before the view, which paints it, so the view goes first.
    std::shared_ptr<LayerSource> source_;
    std::unique_ptr<LayerHostView> host_;
    Size size_;
};

} // namespace zentrova::ui::qt
