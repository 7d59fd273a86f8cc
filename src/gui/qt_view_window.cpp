// TQtViewWindow: the pages of the 図 window (trees, step modes), the zooming view, the worker
// that computes the views, and the link to the main window.
#include "gui/qt_view_window.h"

#include "gui/qt_frame_window.h"
#include "views/cell_labels.h"

#include "cps/archive.h"
#include "cps/block_coder.h"
#include "cps/huffman.h"
#include "cps/slide_dic.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

namespace cps {

namespace {

// Both faces are looked up by family name. Where they are not installed Qt substitutes another
// font, so layout code here measures text with boundingRect or fontMetrics instead of assuming
// widths.
const QString kProportionalFace = QStringLiteral("ＭＳ Ｐゴシック");
const QString kFixedFace = QStringLiteral("ＭＳ ゴシック");
constexpr int kWindowPixels = 12;

// Drawing units: a tree's leaf slot and level, a cell of the step mode's byte grid.
constexpr double kSlot = 44, kLevel = 64, kRadius = 16;
// Cells are laid out in drawing units, not screen pixels; TZoomView scales them. A full row of 32
// cells is 32 * 22 = 704 units wide, and byte 70 of a grid falls in row 2, column 6, at (132, 52).
constexpr double kCellWidth = 22, kCellHeight = 26;
constexpr int kCellsPerRow = 32;

// Data of the drawn items: the details line, and the input position a byte cell stands for.
constexpr int kDetailsKey = 0;
// The pages reuse this key for whatever number their handlers need: the tree page stores a node
// index, the code-length chart a length, the distribution charts a value, with a flag for which
// chart under kPositionKey + 1. An item without it is ignored by the hover and click handlers that
// test for it.
constexpr int kPositionKey = 1;

// The length is passed explicitly, so a zero byte inside the string does not cut the text short as
// it would with a plain C string.
QString Q(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

QFont Face(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// The Japanese locale groups the digits, so 1234567 is shown as 1,234,567. The cast picks the
// qlonglong overload whatever type std::int64_t is on the platform.
QString Number(std::int64_t n) {
    return QLocale(QLocale::Japanese).toString(static_cast<qlonglong>(n));
}

// The literal colour is shared by the token map, the LZ77 steps and the leaf boxes of the trees,
// so changing it changes all three.
const QColor kLiteralColour(0xcf, 0xe3, 0xff);
const QColor kWindowColour(0xff, 0xd8, 0x00, 0x40); // translucent: the tokens show through
const QColor kJoiningColour(0xff, 0xb0, 0x60);
// Indexed modulo the array's size by the LZ77 step page, so a fifth search in one step takes the
// first colour again.
const QColor kSearchColours[] = {QColor(0xd0, 0x30, 0x30), QColor(0x80, 0x30, 0xc0),
                                 QColor(0x20, 0x80, 0x80), QColor(0xa0, 0x60, 0x10)};

// Longer matches darker.
QColor MatchColour(std::int32_t length) {
    // The length goes into the saturation, at a fixed hue and brightness. Length 3 gives 62 and
    // length 51 gives 254; from 52 on the sum passes 255 and is capped, so longer matches look
    // alike.
    return QColor::fromHsv(120, std::min(255, 50 + 4 * length), 225);
}

// The label of a grid cell at `cell` (its top left corner) in `column` of its row: a character
// of several bytes centred over its cells (those left in the row), hex digits smaller; nothing
// for the later bytes of a character.
QGraphicsSimpleTextItem* CellText(QGraphicsScene& scene, const views::TCellLabel& label,
                                  QPointF cell, std::int64_t column, const QFont& font) {
    // The null result is normal here, so callers must test it before setting data on the item.
    if (label.Span == 0) return nullptr;
    const QString text = Q(label.Text);
    QFont face = font;
    if (label.Span == 1 && text.size() > 1) face.setPixelSize(10); // hex digits
    auto* item = scene.addSimpleText(text, face);
    // A character of three bytes that starts in column 30 has two cells left in its row, so its
    // text is centred over 2 * 22 = 44 units and does not lean out past the grid. Its remaining
    // byte, in the next row, gets no text.
    const double width =
        kCellWidth * static_cast<double>(std::min<std::int64_t>(label.Span, kCellsPerRow - column));
    const QRectF r = item->boundingRect();
    item->setPos(cell + QPointF((width - r.width()) / 2, (kCellHeight - r.height()) / 2));
    // Level 2 puts the text above the cells (0) and the step page's window tint (0.5), and below
    // its outlines (3 and up), so the tint does not hide the characters.
    item->setZValue(2);
    return item;
}

// ---- the step bar ---------------------------------------------------------------------------

// 最初 / 前へ / 次へ / 最後, a slider and "手順 k / n": the step shown, 0 .. n.
class TStepBar : public QWidget {
public:
    // `caption` names the step shown ("手順 3 / 10").
    TStepBar(int last, std::function<void(int)> changed, std::function<QString(int)> caption,
             QWidget* parent)
        : QWidget(parent), Last_(last), Changed_(std::move(changed)), Caption_(std::move(caption)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        // Makes one navigation button. `delta` is either a relative move of one step or one of the
        // two markers kToFirst and kToLast, which SetStep's caller below turns into an absolute
        // step; a relative move is clamped, so 次へ on the last step stays there.
        const auto button = [&](const char* name, const char* caption, int delta, Qt::Key key) {
            auto* b = new QPushButton(QString::fromUtf8(caption), this);
            b->setObjectName(QString::fromLatin1(name));
            b->setAutoDefault(false);
            b->setShortcut(QKeySequence(key)); // only the shown page's bar answers
            connect(b, &QPushButton::clicked, this, [this, delta] {
                SetStep(delta == kToFirst  ? 0
                        : delta == kToLast ? Last_
                                           : std::clamp(Step_ + delta, 0, Last_));
            });
            row->addWidget(b);
        };
        button("FirstStep", "|◀ 最初", kToFirst, Qt::Key_Home);
        button("PrevStep", "◀ 前へ", -1, Qt::Key_Left);
        button("NextStep", "次へ ▶", 1, Qt::Key_Right);
        button("LastStep", "最後 ▶|", kToLast, Qt::Key_End);
        Slider_ = new QSlider(Qt::Horizontal, this);
        Slider_->setObjectName(QStringLiteral("StepSlider"));
        Slider_->setRange(0, Last_);
        // Dragging the slider goes through SetStep like the buttons do. SetStep writes the slider
        // back with its signals blocked, otherwise one button press would come round through here
        // and draw the step twice.
        connect(Slider_, &QSlider::valueChanged, this, [this](int v) { SetStep(v); });
        row->addWidget(Slider_, 1);
        Text_ = new QLabel(this);
        Text_->setObjectName(QStringLiteral("StepCount"));
        row->addWidget(Text_);
    }
    // The single way to change the step: it clamps, brings slider and caption into line, then
    // calls Changed_ to draw. Changed_ is called even if the step is the same as before, and the
    // constructor does not call it, so the owning page must call SetStep(0) once it is ready to
    // draw.
    void SetStep(int step) {
        Step_ = std::clamp(step, 0, Last_);
        Slider_->blockSignals(true);
        Slider_->setValue(Step_);
        Slider_->blockSignals(false);
        Text_->setText(Caption_(Step_));
        Changed_(Step_);
    }
    int Step() const { return Step_; }

private:
    // Markers compared with `delta`, not distances to move: any value other than the real deltas
    // -1 and 1 would serve, and they need not exceed the number of steps.
    static constexpr int kToFirst = -1000000, kToLast = 1000000;
    // The highest step, which equals the number of real steps because the state after the last one
    // counts too: with 10 steps the bar runs over 0 .. 10, eleven positions. With 0 it has one
    // position.
    int Last_;
    int Step_ = 0;
    std::function<void(int)> Changed_;
    std::function<QString(int)> Caption_;
    QSlider* Slider_;
    QLabel* Text_;
};

// ---- common to the pages --------------------------------------------------------------------

// A page: a line of text over a zooming view, the details line of the window fed from the items'
// kDetailsKey.
class TDrawnPage : public QWidget {
public:
    TDrawnPage(const char* name, QLabel* details, QWidget* parent)
        : QWidget(parent), Details_(details) {
        setObjectName(QString::fromLatin1(name));
        Column_ = new QVBoxLayout(this);
        Text_ = new QLabel(this);
        Text_->setObjectName(QStringLiteral("PageText"));
        Text_->setWordWrap(true);
        Text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Column_->addWidget(Text_);
        View_ = new TZoomView(this);
        // The scene is a child of the view, so it goes when the view does; QGraphicsView itself
        // does not take ownership of a scene it is given.
        View_->setScene(new QGraphicsScene(View_));
        Column_->addWidget(View_, 1);
        // Connected in the base constructor, so it runs before the Hovered handlers that derived
        // pages connect later; TTokenMapPage relies on this when it appends to the details text.
        // Over an empty spot or an item without details the last text stays readable.
        QObject::connect(View_, &TZoomView::Hovered, this, [this](QGraphicsItem* item) {
            if (item != nullptr && item->data(kDetailsKey).isValid())
                Details_->setText(item->data(kDetailsKey).toString());
        });
    }

protected:
    QGraphicsScene& Scene() { return *View_->scene(); }
    // Call this once the items are in place. Setting the rectangle explicitly stops the scene from
    // growing by itself, so frames and paths added later on hover do not shift the view, and
    // TZoomView reads the same rectangle to choose its first scale.
    void Finished() {
        Scene().setSceneRect(Scene().itemsBoundingRect().adjusted(-20, -20, 20, 20));
    }
    // A text item centred on (x, y) (or with its left edge at x).
    QGraphicsSimpleTextItem* Text(const QString& text, double x, double y, bool centred = true,
                                  const QColor& colour = Qt::black) {
        // The item is measured after creation because its size depends on the font. The vertical
        // position is centred on y in both modes; `centred` affects just x.
        auto* item = Scene().addSimpleText(text, font());
        const QRectF r = item->boundingRect();
        item->setPos(centred ? x - r.width() / 2 : x, y - r.height() / 2);
        item->setBrush(colour);
        return item;
    }

    QLabel* Details_;
    QVBoxLayout* Column_;
    QLabel* Text_;
    TZoomView* View_;
};

// ---- trees ----------------------------------------------------------------------------------

// Draws a laid-out forest (the step mode's) into the scene.
void DrawForest(QGraphicsScene& scene, const views::TForestLayout& layout, const QFont& font) {
    // Edges are drawn before the nodes and have the same z value, so the later boxes and circles
    // cover the line ends that run to the node centres.
    for (const views::TForestEdge& e : layout.Edges) {
        const views::TForestNode& a = layout.Nodes[e.From];
        const views::TForestNode& b = layout.Nodes[e.To];
        scene.addLine(a.X * kSlot, a.Y * kLevel, b.X * kSlot, b.Y * kLevel, QPen(Qt::darkGray));
        auto* bit = scene.addSimpleText(QString(QChar(e.Bit)), font);
        bit->setBrush(Qt::darkBlue);
        // The label sits beside the middle of the edge, left of it for 0 and right for 1. Dividing
        // by 2.0 keeps half a level even if Y is an integer: levels 1 and 2 give 1.5 * 64 = 96,
        // less 10 to lift the text.
        bit->setPos((a.X + b.X) / 2 * kSlot + (e.Bit == '0' ? -12 : 4),
                    (a.Y + b.Y) / 2.0 * kLevel - 10);
    }
    for (const views::TForestNode& n : layout.Nodes) {
        const QRectF box(n.X * kSlot - kRadius, n.Y * kLevel - kRadius, 2 * kRadius, 2 * kRadius);
        // The casts are needed because the two branches of the conditional have different item
        // types; the common base class is enough to set pen and brush.
        QAbstractGraphicsShapeItem* shape =
            n.Leaf ? static_cast<QAbstractGraphicsShapeItem*>(scene.addRect(box))
                   : static_cast<QAbstractGraphicsShapeItem*>(scene.addEllipse(box));
        shape->setBrush(n.Joining ? kJoiningColour : n.Leaf ? kLiteralColour : QColor(Qt::white));
        shape->setPen(
            QPen(n.Joining ? QColor(0xc0, 0x50, 0x00) : QColor(Qt::black), n.Joining ? 2 : 1));
        const QString label = n.Leaf ? Q(n.Label) : Number(n.Frequency);
        auto* text = scene.addSimpleText(label, font);
        const QRectF r = text->boundingRect();
        text->setPos(n.X * kSlot - r.width() / 2, n.Y * kLevel - r.height() / 2);
        const QString details =
            n.Leaf ? QStringLiteral("葉 #%1 : %2  頻度 %3")
                         .arg(n.Index)
                         .arg(label, Number(n.Frequency))
                   : QStringLiteral("節点 #%1 : 頻度 %2").arg(n.Index).arg(Number(n.Frequency));
        // The view reports the topmost item under the mouse, which over the middle of a node is
        // the text and not the shape. Both therefore carry the details.
        shape->setData(kDetailsKey, details);
        text->setData(kDetailsKey, details);
        if (n.Leaf) {
            auto* freq = scene.addSimpleText(Number(n.Frequency), font);
            freq->setBrush(Qt::darkGray);
            freq->setPos(n.X * kSlot - freq->boundingRect().width() / 2,
                         n.Y * kLevel + kRadius + 2);
            freq->setData(kDetailsKey, details);
        }
    }
}

// A tree of huffman_view.h: circles for the inner nodes, boxes for the leaves, edges labelled
// 0 and 1; hovering names a node's frequency and code and draws its path from the root.
class TTreePage : public TDrawnPage {
public:
    TTreePage(const views::TTreeView& tree, const QString& caption, QLabel* details,
              QWidget* parent)
        : TDrawnPage("TreePage", details, parent), Tree_(tree) {
        // The fit is applied when the page is first shown, not here, since the view has no real
        // size yet.
        View_->SetFit(TZoomView::TFit::Whole);
        Text_->setText(
            QStringLiteral("%1 ( 葉 %2 個、深さ %3 )。ホイールで拡大・縮小、ドラッグで移動。")
                .arg(caption)
                .arg(tree.Leaves)
                .arg(tree.Depth));
        // Replaces the caption set just above. The loop below then has nothing to draw, and
        // Finished still leaves a small non-empty scene from its margins.
        if (tree.Nodes.empty()) Text_->setText(QStringLiteral("入力が空なので、木はありません。"));
        for (const views::TTreeNode& n : tree.Nodes) {
            for (int bit = 0; bit < 2; ++bit) {
                if (n.Child[bit] < 0) continue;
                const views::TTreeNode& c = tree.Nodes[static_cast<std::size_t>(n.Child[bit])];
                auto* line = Scene().addLine(n.X * kSlot, n.Y * kLevel, c.X * kSlot, c.Y * kLevel,
                                             QPen(Qt::darkGray));
                // Edges are drawn together with their parent, at which point the child may already
                // be in the scene. The lower z value keeps the line under the nodes whatever the
                // order of the nodes in the table.
                line->setZValue(-1);
                Text(QString::number(bit), (n.X + c.X) / 2 * kSlot + (bit == 0 ? -8 : 8),
                     (n.Y + c.Y) / 2 * kLevel, true, Qt::darkBlue);
            }
            const QRectF box(n.X * kSlot - kRadius, n.Y * kLevel - kRadius, 2 * kRadius,
                             2 * kRadius);
            QAbstractGraphicsShapeItem* shape =
                n.Leaf ? static_cast<QAbstractGraphicsShapeItem*>(Scene().addRect(box))
                       : static_cast<QAbstractGraphicsShapeItem*>(Scene().addEllipse(box));
            shape->setBrush(n.Leaf ? kLiteralColour : QColor(Qt::white));
            // The root is reached by no edge, so its code is empty and gets a caption of its own.
            const QString code = n.Code.empty() ? QStringLiteral("( 根 )") : Q(n.Code);
            // The byte is shown in two upper case hex digits: a value of 10 becomes "a", then "A",
            // then "0A". Inner nodes have no byte, so they show the path to them instead of a
            // code.
            const QString about =
                n.Leaf ? QStringLiteral("葉 %1 ( $%2 ) : 頻度 %3、符号 %4 ( %5 ビット )")
                             .arg(Q(n.Label))
                             .arg(QString::number(n.Data, 16).toUpper().rightJustified(2, '0'))
                             .arg(Number(n.Frequency), code)
                             .arg(n.Depth)
                       : QStringLiteral("節点 : 頻度 %1、経路 %2").arg(Number(n.Frequency), code);
            // The node's position in the table, found from its address. Tree_ is a copy of the
            // same table, so Path can use the index there after the constructor's argument is
            // gone.
            const auto index = static_cast<int>(&n - tree.Nodes.data());
            shape->setData(kDetailsKey, about);
            shape->setData(kPositionKey, index);
            QGraphicsSimpleTextItem* label =
                Text(n.Leaf ? Q(n.Label) : Number(n.Frequency), n.X * kSlot, n.Y * kLevel);
            label->setData(kDetailsKey, about);
            label->setData(kPositionKey, index);
            if (n.Leaf) {
                auto* f = Text(Number(n.Frequency), n.X * kSlot, n.Y * kLevel + kRadius + 8, true,
                               Qt::darkGray);
                f->setData(kDetailsKey, about);
                f->setData(kPositionKey, index);
            }
        }
        Finished();
        QObject::connect(View_, &TZoomView::Hovered, this,
                         [this](QGraphicsItem* item) { Path(item); });
    }

private:
    // The edges from the root down to the node under the mouse.
    void Path(QGraphicsItem* item) {
        for (QGraphicsItem* line : Path_) delete line;
        Path_.clear();
        if (item == nullptr || !item->data(kPositionKey).isValid()) return;
        // Climbs by Parent, adding one red line per level, and stops at the root, whose Parent is
        // negative. A leaf at depth 3 gets three lines and the root none.
        for (std::int32_t i = item->data(kPositionKey).toInt(); i >= 0;) {
            const views::TTreeNode& n = Tree_.Nodes[static_cast<std::size_t>(i)];
            if (n.Parent < 0) break;
            const views::TTreeNode& p = Tree_.Nodes[static_cast<std::size_t>(n.Parent)];
            auto* line = Scene().addLine(p.X * kSlot, p.Y * kLevel, n.X * kSlot, n.Y * kLevel,
                                         QPen(QColor(0xd0, 0x40, 0x20), 3));
            // Between the grey edges (-1) and the nodes (0), so the path covers the edges but
            // leaves the nodes and their labels readable.
            line->setZValue(-0.5);
            Path_.push_back(line);
            i = n.Parent;
        }
    }

    // Held by value, unlike the shared views of the other pages, so the page does not depend on
    // the run the tree came from.
    views::TTreeView Tree_;
    // The red lines now in the scene. They belong to the scene as well, so a line deleted here
    // must also leave this list.
    std::vector<QGraphicsItem*> Path_;
};

// Shows how the Huffman tree grows, one merge a step. Step k draws the forest after k merges and
// marks the two nodes that merge k is about to join; the step after the last merge shows the
// finished tree. The page holds no drawn items between steps: the bar calls Show, which draws the
// scene afresh.
class THuffmanStepPage : public TDrawnPage {
public:
    THuffmanStepPage(std::shared_ptr<const views::THuffmanMergeSteps> steps, views::TTextKind kind,
                     QLabel* details, QWidget* parent)
        : TDrawnPage("HuffmanStepPage", details, parent), Steps_(std::move(steps)), Kind_(kind) {
        View_->SetFit(TZoomView::TFit::None);
        Text_->setObjectName(QStringLiteral("StepText"));
        // With three merges the bar has steps 0 .. 3, captioned 併合 1 / 3 to 併合 3 / 3 and then 完成.
        // Without merges there is just the finished state.
        const int last = static_cast<int>(Steps_->Merges.size());
        Bar_ = new TStepBar(
            last, [this](int k) { Show(k); },
            [last](int k) {
                return k < last ? QStringLiteral("併合 %1 / %2").arg(k + 1).arg(last)
                                : QStringLiteral("完成");
            },
            this);
        Column_->addWidget(Bar_);
        // Draws the first picture through the bar, so it has to come last, when Steps_, Kind_ and
        // the text label are set.
        Bar_->SetStep(0);
    }

private:
    void Show(int k) {
        const auto merges = static_cast<std::size_t>(k);
        // Deletes the items of the previous step. This is why the page must not keep item pointers
        // from one step to the next.
        Scene().clear();
        const views::TForestLayout layout = views::LayoutForest(*Steps_, merges, Kind_);
        DrawForest(Scene(), layout, font());
        Finished();
        // The two nodes about to be joined (or the root) in the middle of the view.
        QRectF focus;
        // The boxes of the marked nodes are united and the view centres on the result. Two nodes
        // at slots 1 and 4 of one level span 28 .. 192 across, so the centre is at 110. On the
        // finished tree the node at level 0 is taken instead.
        for (const views::TForestNode& n : layout.Nodes)
            if (n.Joining || (merges == Steps_->Merges.size() && n.Y == 0))
                focus |=
                    QRectF(n.X * kSlot - kRadius, n.Y * kLevel - kRadius, 2 * kRadius, 2 * kRadius);
        if (!focus.isEmpty()) View_->centerOn(focus.center());
        // Table holds the leaves first: an index below LeafCount is named by its byte, a higher
        // one by its number, the same number that the merge text gives the new node.
        const auto name = [this](std::int32_t index) {
            const THuffmanNode& n = Steps_->Table[static_cast<std::size_t>(index)];
            return index < Steps_->LeafCount
                       ? QStringLiteral("%1 ( 頻度 %2 )")
                             .arg(Q(views::ByteLabel(n.Data, Kind_)), Number(n.Frequency))
                       : QStringLiteral("#%1 ( 頻度 %2 )").arg(index).arg(Number(n.Frequency));
        };
        QString text;
        if (merges < Steps_->Merges.size()) {
            const views::THuffmanMerge& m = Steps_->Merges[merges];
            // A merge may come without a right node (a negative index); it must not be passed to
            // `name`, which would use it to index the table.
            text = QStringLiteral("併合 %1 / %2 : 作業リストの最後の二つ、%3 と %4 を節点 #%5 ( "
                                  "頻度 %6 ) にまとめる。")
                       .arg(merges + 1)
                       .arg(Steps_->Merges.size())
                       .arg(name(m.Left), m.Right >= 0 ? name(m.Right) : QStringLiteral("なし"))
                       .arg(m.Node)
                       .arg(Number(m.Frequency));
            // The list's end, where the merges take their nodes.
            constexpr std::size_t kShown = 10;
            QStringList list;
            // The list is cut at the front because the merges take from its end: of 14 entries the
            // first 4 are left out and entries 4 .. 13 are shown after an ellipsis.
            const std::size_t first = m.Forest.size() > kShown ? m.Forest.size() - kShown : 0;
            for (std::size_t i = first; i < m.Forest.size(); ++i) list << name(m.Forest[i]);
            text += first > 0 ? QStringLiteral("\n作業リスト ( %1 個、その最後の %2 個 ) : … ")
                                    .arg(m.Forest.size())
                                    .arg(kShown)
                              : QStringLiteral("\n作業リスト : ");
            text += list.join(QStringLiteral(", "));
        } else {
            // The root is the last entry of the table, since a merge's node comes after the nodes
            // it joins. An empty table, from empty input, shows zeros.
            text = QStringLiteral("完成 : 根 #%1 ( 頻度 %2 )。左の枝が 0、右の枝が 1。")
                       .arg(Steps_->Table.empty() ? 0 : Steps_->Table.back().Index)
                       .arg(Number(Steps_->Table.empty() ? 0 : Steps_->Table.back().Frequency));
        }
        Text_->setText(text);
    }

    std::shared_ptr<const views::THuffmanMergeSteps> Steps_;
    views::TTextKind Kind_;
    TStepBar* Bar_;
};

// ---- charts ---------------------------------------------------------------------------------

constexpr double kBarWidth = 26, kChartHeight = 220;

// The code-length chart: a bar a length, as high as the share of the input coded with it,
// labelled with the number of symbols; a click names the symbols.
class TCodeLengthPage : public TDrawnPage {
public:
    TCodeLengthPage(std::shared_ptr<const views::THuffmanView> view, QLabel* details,
                    QWidget* parent)
        : TDrawnPage("CodeLengthPage", details, parent), View(std::move(view)) {
        View_->SetFit(TZoomView::TFit::Whole);
        QString text = QStringLiteral("符号長ごとの記号の数と入力に占める割合。エントロピー %1 "
                                      "ビット/バイト、平均符号長 %2 ビット/バイト。")
                           .arg(View->Entropy, 0, 'f', 3)
                           .arg(View->AverageLength, 0, 'f', 3);
        // When the limit applied, the first tree's depth and average are added, so that the cost
        // of limiting can be read against the average given above.
        if (View->LengthLimited)
            text += QStringLiteral("\n最初の木は深さ %1 で、16 ビットに制限した ( 最初の木の平均 "
                                   "%2 ビット/バイト )。")
                        .arg(View->FirstTree.Depth)
                        .arg(View->FirstAverageLength, 0, 'f', 3);
        if (View->Stored)
            text += QStringLiteral("\n符号化すると大きくなるので、無圧縮の形で保存した。");
        text += QStringLiteral("  棒をクリックすると、その長さの記号を示します。");
        Text_->setText(text);
        for (std::size_t i = 0; i < View->Lengths.size(); ++i) {
            const views::TCodeLengthBar& bar = View->Lengths[i];
            const double x = static_cast<double>(i) * (kBarWidth + 6);
            // Share is a fraction of the input, so a length that covers a quarter of it gives a
            // bar 55 of 220 units high. The bar hangs from kChartHeight - h because y grows
            // downwards; the extra 0.5 keeps a line visible for a share of 0.
            const double h = bar.Share * kChartHeight;
            auto* rect = Scene().addRect(QRectF(x, kChartHeight - h, kBarWidth, h + 0.5),
                                         QPen(Qt::darkGreen), QBrush(MatchColour(12)));
            const QString about =
                QStringLiteral("%1 ビット : 記号 %2 個、%3 バイト ( 入力の %4 % )")
                    .arg(bar.Length)
                    .arg(bar.Symbols)
                    .arg(Number(bar.Bytes))
                    .arg(100 * bar.Share, 0, 'f', 2);
            rect->setData(kDetailsKey, about);
            // The bar carries its code length, which the click handler below reads back to look up
            // the symbols.
            rect->setData(kPositionKey, bar.Length);
            if (bar.Symbols > 0)
                Text(QString::number(bar.Symbols), x + kBarWidth / 2, kChartHeight - h - 10)
                    ->setData(kDetailsKey, about);
            Text(QString::number(bar.Length), x + kBarWidth / 2, kChartHeight + 12);
        }
        Text(QStringLiteral("符号長 ( ビット )"), 0, kChartHeight + 32, false, Qt::darkGray);
        Finished();
        // The symbols are taken from LimitedTree whether or not the limit applied, so the answer
        // describes the final code and not the first tree. The result goes to the details line,
        // where it stays until another item with details is hovered over.
        QObject::connect(View_, &TZoomView::Clicked, this, [this](QGraphicsItem* item) {
            if (item == nullptr || !item->data(kPositionKey).isValid()) return;
            const std::int32_t length = item->data(kPositionKey).toInt();
            QStringList symbols;
            for (const views::TTreeNode& leaf : views::LeavesOfLength(View->LimitedTree, length))
                symbols << Q(leaf.Label);
            Details_->setText(
                QStringLiteral("%1 ビットの記号 : %2")
                    .arg(length)
                    .arg(symbols.isEmpty() ? QStringLiteral("なし") : symbols.join(QChar(' '))));
        });
    }
    std::shared_ptr<const views::THuffmanView> View;
};

// A distribution of the LZ77 matches: a bar a symbol, as high as its count relative to the
// largest, with the code length of the distribution report's Huffman code under it.
void DrawDistribution(QGraphicsScene& scene, const QFont& font,
                      const std::vector<views::TDistributionBar>& bars, double top, double barWidth,
                      const QString& axis, bool lengths, int labelEvery) {
    // Starts at 1 and not 0, so a distribution without any matches gives bars of height 0 instead
    // of a division by zero. With a largest count of 40, a count of 10 is drawn 220 * 10 / 40 = 55
    // high.
    std::int64_t most = 1;
    for (const views::TDistributionBar& b : bars) most = std::max(most, b.Count);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const views::TDistributionBar& b = bars[i];
        const double x = static_cast<double>(i) * barWidth;
        const double h = kChartHeight * static_cast<double>(b.Count) / static_cast<double>(most);
        auto* rect =
            scene.addRect(QRectF(x, top + kChartHeight - h, barWidth * 0.8, h + 0.5), Qt::NoPen,
                          QBrush(lengths ? MatchColour(b.Value) : QColor(0x60, 0x90, 0xd0)));
        // A value that has no code gets a caption in words, as a length of 0 bits would read like
        // a real code.
        const QString code = b.CodeLength > 0 ? QStringLiteral("符号 %1 ビット").arg(b.CodeLength)
                                              : QStringLiteral("符号なし");
        const QString about = (lengths ? QStringLiteral("一致長 %1 : %2 回、%3")
                                       : QStringLiteral("距離 %1 ビット : %2 回、%3"))
                                  .arg(b.Value)
                                  .arg(Number(b.Count))
                                  .arg(code);
        rect->setData(kDetailsKey, about);
        rect->setData(kPositionKey, b.Value);
        // Tells the click handler which of the two charts the bar is in, since the same value, say
        // 8, can be a match length in one and a number of distance bits in the other.
        rect->setData(kPositionKey + 1, lengths);
        // A hover area the height of the chart, so that low bars are easy to point at.
        auto* area = scene.addRect(QRectF(x, top, barWidth, kChartHeight), Qt::NoPen, Qt::NoBrush);
        // The area needs the same three data entries as the bar, because above a low bar it is the
        // item that gets hovered over and clicked. Its lower z value lets the bar win where both
        // lie under the mouse.
        area->setData(kDetailsKey, about);
        area->setData(kPositionKey, b.Value);
        area->setData(kPositionKey + 1, lengths);
        area->setZValue(-1);
        // Counts bars, not values: with labelEvery 16 the bars with index 0, 16, 32 and so on get
        // their value written, which keeps the narrow bars' labels from running into each other.
        if (static_cast<int>(i) % labelEvery == 0) {
            auto* t = scene.addSimpleText(QString::number(b.Value), font);
            t->setPos(x, top + kChartHeight + 4);
            if (labelEvery == 1) { // room for the count above and the code length below
                auto* c = scene.addSimpleText(Number(b.Count), font);
                c->setPos(x, top + kChartHeight - h - 16);
                auto* l = scene.addSimpleText(
                    b.CodeLength > 0 ? QStringLiteral("%1b").arg(b.CodeLength) : QString(), font);
                l->setBrush(Qt::darkGray);
                l->setPos(x, top + kChartHeight + 18);
            }
        }
    }
    auto* t = scene.addSimpleText(axis, font);
    t->setBrush(Qt::darkGray);
    // The axis title moves down when the code lengths take up a line of their own under the
    // values.
    t->setPos(0, top + kChartHeight + (labelEvery == 1 ? 34 : 20));
}

// Draws two charts into one scene, match lengths above and distance bits below, and answers a
// click with the matches of that kind. The bars count the whole input, whereas the click lists
// just the matches in the token window the view was computed for, so the two numbers can differ.
class TDistributionPage : public TDrawnPage {
public:
    TDistributionPage(std::shared_ptr<const views::TLZ77View> view, QLabel* details,
                      QWidget* parent)
        : TDrawnPage("DistributionPage", details, parent), View(std::move(view)) {
        View_->SetFit(TZoomView::TFit::Whole);
        Text_->setText(
            QStringLiteral("一致 %1 個 ( 一致長と距離のビット数の分布、ペインと同じ数 )。棒の"
                           "上で回数と符号長、クリックでこの窓の中のその一致。")
                .arg(Number(View->Matches)));
        DrawDistribution(Scene(), font(), View->Lengths, 0, 6, QStringLiteral("一致長 ( バイト )"),
                         true, 16);
        // The second chart begins 80 units below the base line of the first, which leaves room for
        // the first one's labels and axis title and for the counts above its own bars.
        DrawDistribution(Scene(), font(), View->DistanceBits, kChartHeight + 80, 40,
                         QStringLiteral("距離のビット数 ( 下は符号長 )"), false, 1);
        Finished();
        QObject::connect(View_, &TZoomView::Clicked, this, [this](QGraphicsItem* item) {
            if (item == nullptr || !item->data(kPositionKey).isValid()) return;
            const std::int32_t value = item->data(kPositionKey).toInt();
            const bool lengths = item->data(kPositionKey + 1).toBool();
            // The flag under kPositionKey + 1 picks the lookup; `value` alone does not say which
            // chart was clicked.
            const std::vector<TLZ77Token> matches =
                lengths ? views::WindowMatchesOfLength(View->Window, value)
                        : views::WindowMatchesOfDistanceBits(View->Window, value);
            QStringList at;
            for (const TLZ77Token& t : matches) {
                // Twelve matches are listed; a thirteenth is replaced by an ellipsis and ends the
                // loop. The count in the text comes from matches.size(), so it still names the
                // full number.
                if (at.size() == 12) {
                    at << QStringLiteral("…");
                    break;
                }
                at << QStringLiteral("%1 ( 長さ %2、距離 %3 )")
                          .arg(t.Position)
                          .arg(t.Length)
                          .arg(t.Distance);
            }
            Details_->setText(
                QStringLiteral("%1 %2 の一致、位置 %3 .. %4 の窓の中で %5 個 : %6")
                    .arg(lengths ? QStringLiteral("一致長") : QStringLiteral("距離のビット数"))
                    .arg(value)
                    .arg(View->Window.From)
                    .arg(View->Window.To - 1)
                    .arg(matches.size())
                    .arg(at.isEmpty() ? QStringLiteral("なし") : at.join(QStringLiteral(", "))));
        });
    }
    std::shared_ptr<const views::TLZ77View> View;
};

// The profile of bits per input byte: the bins' raw values as thin bars, the smoothed curve
// over them, 8 bits per byte (the input itself) as a dashed line. A click on a bin shows its
// bytes in the token map (`jump`, when given).
class TProfilePage : public TDrawnPage {
public:
    TProfilePage(const views::TBitsProfile& profile, const QString& caption,
                 std::function<void(std::int64_t)> jump, QLabel* details, QWidget* parent)
        : TDrawnPage("ProfilePage", details, parent), Jump_(std::move(jump)) {
        View_->SetFit(TZoomView::TFit::Whole);
        Text_->setText(caption);
        constexpr double kBin = 2, kBitHeight = 22; // pixels a bin, pixels a bit per byte
        // The x axis counts bins, two units each, so 500 bins are 1000 units wide however many
        // bytes a bin holds. The y axis runs upwards into negative values, with 0 bits at y = 0.
        const double width = kBin * static_cast<double>(profile.Bits.size());
        for (int bits = 0; bits <= 10; bits += 2) {
            Scene().addLine(0, -bits * kBitHeight, width, -bits * kBitHeight,
                            QPen(QColor(0xe0, 0xe0, 0xe0)));
            Text(QString::number(bits), -14, -bits * kBitHeight);
        }
        Scene().addLine(0, -8 * kBitHeight, width, -8 * kBitHeight,
                        QPen(Qt::gray, 1, Qt::DashLine));
        QPainterPath curve;
        for (std::size_t i = 0; i < profile.Bits.size(); ++i) {
            const double x = kBin * static_cast<double>(i);
            // Values are cut off at 12 bits per byte so that one extreme bin cannot stretch the
            // scene and flatten the rest; the details text still gives the real figure. A bin at 3
            // bits is 66 units high.
            const double raw = std::min(profile.BitsPerByte[i], 12.0) * kBitHeight;
            // The bin's first input position. It labels the bin and is also what a click hands to
            // Jump_, so the token window opens at the start of the bin.
            const std::int64_t from = views::BinFrom(profile, i);
            const QString about = QStringLiteral("位置 %1 .. %2 : %3 ビット/バイト ( 平滑 %4 )")
                                      .arg(Number(from))
                                      .arg(Number(from + profile.BinBytes(i) - 1))
                                      .arg(profile.BitsPerByte[i], 0, 'f', 2)
                                      .arg(profile.Smoothed[i], 0, 'f', 2);
            auto* bar = Scene().addRect(QRectF(x, -raw, kBin, raw), Qt::NoPen,
                                        QBrush(QColor(0xc0, 0xd0, 0xe8)));
            // An invisible column over the height of 11 bits, so that a thin low bar need not be
            // hit exactly. It lies under the bar and carries the same data.
            auto* area = Scene().addRect(QRectF(x, -11 * kBitHeight, kBin, 11 * kBitHeight),
                                         Qt::NoPen, Qt::NoBrush);
            for (QGraphicsItem* item :
                 {static_cast<QGraphicsItem*>(bar), static_cast<QGraphicsItem*>(area)}) {
                item->setData(kDetailsKey, about);
                // Stored as qlonglong, a type QVariant takes on every platform, and read back with
                // toLongLong in the click handler, so positions past the int range survive.
                item->setData(kPositionKey, static_cast<qlonglong>(from));
            }
            area->setZValue(-1);
            // The curve passes through the middle of the bin, one unit right of its edge, and is
            // cut off at the same 12 bits as the bars so that it cannot leave the chart.
            const QPointF at(x + kBin / 2, -std::min(profile.Smoothed[i], 12.0) * kBitHeight);
            if (i == 0)
                curve.moveTo(at);
            else
                curve.lineTo(at);
        }
        Scene().addPath(curve, QPen(QColor(0xd0, 0x40, 0x20), 1.5));
        Text(QStringLiteral("ビット/バイト"), -14, -11 * kBitHeight - 10, false, Qt::darkGray);
        Text(QStringLiteral("位置 0"), 0, 14, false, Qt::darkGray);
        Text(QStringLiteral("%1 バイト").arg(Number(profile.Bytes)), width, 14, true, Qt::darkGray);
        Finished();
        // Without a jump target the clicks are not connected at all. The block stage passes an
        // empty function, as it has no token map to go to.
        if (Jump_)
            QObject::connect(View_, &TZoomView::Clicked, this, [this](QGraphicsItem* item) {
                if (item != nullptr && item->data(kPositionKey).isValid())
                    Jump_(item->data(kPositionKey).toLongLong());
            });
    }

private:
    std::function<void(std::int64_t)> Jump_;
};

// ---- the token map --------------------------------------------------------------------------

// The tokens of the LZ77 view's window, a cell a byte in rows of kCellsPerRow, each token one
// framed run of cells (a literal blue, a match green, darker the longer); hovering over a token
// names it and frames its source. 前 / 次 move to the neighbouring windows (`navigate`).
class TTokenMapPage : public TDrawnPage {
public:
    TTokenMapPage(std::shared_ptr<const views::TLZ77View> view,
                  std::function<void(std::int64_t)> navigate, QLabel* details, QWidget* parent)
        : TDrawnPage("TokenMapPage", details, parent), View(std::move(view)) {
        const views::TTokenWindow& w = View->Window;
        QString text;
        if (View->Stored) {
            text = QStringLiteral(
                "符号化すると大きくなるので、LZ77 は無圧縮の形で保存した ( トークンなし )。");
        } else {
            text = QStringLiteral("トークン %1 個 ( リテラル %2、一致 %3 )、%4 ビット。位置 %5 .. "
                                  "%6 のトークンを表示 ( 全 %7 バイト )。")
                       .arg(Number(View->Tokens))
                       .arg(Number(View->Literals))
                       .arg(Number(View->Matches))
                       .arg(Number(View->TokenBits()))
                       .arg(Number(w.From))
                       .arg(Number(w.To - 1))
                       .arg(Number(View->InputBytes));
        }
        Text_->setText(text);
        auto* row = new QHBoxLayout;
        // A negative target means there is nowhere to go and greys the button out, as does an
        // empty `navigate`. The target is captured by value: it belongs to this window, and a move
        // builds a new page with new targets.
        const auto button = [&](const char* name, const char* caption, std::int64_t to) {
            auto* b = new QPushButton(QString::fromUtf8(caption), this);
            b->setObjectName(QString::fromLatin1(name));
            b->setAutoDefault(false);
            b->setEnabled(to >= 0 && navigate);
            QObject::connect(b, &QPushButton::clicked, this, [navigate, to] { navigate(to); });
            row->addWidget(b);
        };
        // At the start of the input there is no way further back, so -1 disables the button; 0
        // would be a valid target and leave it enabled.
        button("FirstWindow", "|◀ 先頭", w.From > 0 ? 0 : -1);
        button("PreviousWindow", "◀ 前", w.Previous);
        button("NextWindow", "次 ▶", w.Next);
        row->addStretch();
        Column_->addLayout(row);

        // Labels are made for the window's bytes as a whole and not byte by byte, because a
        // character can span several bytes. Index 0 corresponds to position w.From.
        const std::vector<views::TCellLabel> labels =
            views::CellLabels(w.Bytes.data(), w.Bytes.size(), View->TextKind);
        for (const TLZ77Token& t : w.Tokens) {
            const QString about = About(t);
            const QColor colour = t.IsMatch() ? MatchColour(t.Length) : kLiteralColour;
            // Both the frames and the labels cover t.Length cells for literals as well as matches,
            // so a literal must come with Length 1 to be seen. The step page's tokens differ:
            // there a Length of 0 marks a literal.
            for (const QRectF& r : Rows(t.Position, t.Length)) {
                auto* rect = Scene().addRect(r, QPen(QColor(0x40, 0x40, 0x40)), QBrush(colour));
                rect->setData(kDetailsKey, about);
                rect->setData(kPositionKey, t.Position);
            }
            for (std::int32_t p = t.Position; p < t.Position + t.Length; ++p) {
                const std::int64_t at = p - w.From;
                // A token can reach past the bytes held for the window. Those positions have no
                // label and must be skipped, or the index would leave `labels`.
                if (at < 0 || at >= static_cast<std::int64_t>(labels.size())) continue;
                auto* item = CellText(Scene(), labels[static_cast<std::size_t>(at)], CellAt(p),
                                      at % kCellsPerRow, font());
                if (item == nullptr) continue;
                item->setData(kDetailsKey, about);
                item->setData(kPositionKey, t.Position);
            }
        }
        Finished();
        QObject::connect(View_, &TZoomView::Hovered, this,
                         [this](QGraphicsItem* item) { Source(item); });
        // A click on a match whose source lies before the window opens the window there.
        QObject::connect(View_, &TZoomView::Clicked, this, [this, navigate](QGraphicsItem* item) {
            if (item == nullptr || !item->data(kPositionKey).isValid() || !navigate) return;
            const views::TTokenWindow& w = View->Window;
            const std::int32_t pos = item->data(kPositionKey).toInt();
            for (const TLZ77Token& t : w.Tokens)
                if (t.Position == pos && t.IsMatch() && t.Position - t.Distance < w.From)
                    navigate(t.Position - t.Distance);
        });
    }
    std::shared_ptr<const views::TLZ77View> View;

private:
    QPointF CellAt(std::int64_t pos) const {
        const std::int64_t at = pos - View->Window.From;
        return {static_cast<double>(at % kCellsPerRow) * kCellWidth,
                static_cast<double>(at / kCellsPerRow) * kCellHeight};
    }
    // The cells of from .. from + count - 1, a rectangle a row.
    std::vector<QRectF> Rows(std::int64_t from, std::int64_t count) const {
        std::vector<QRectF> rows;
        while (count > 0) {
            const std::int64_t at = from - View->Window.From;
            // The cells left in the row, or fewer if the run ends first. Five bytes from offset 30
            // give 32 - 30 = 2 cells, then 3 in the next row. The remainder is taken twice so that
            // the column comes out in 0 .. 31 for a negative offset too.
            const std::int64_t inRow = std::min<std::int64_t>(
                count, kCellsPerRow - ((at % kCellsPerRow) + kCellsPerRow) % kCellsPerRow);
            rows.emplace_back(CellAt(from),
                              QSizeF(kCellWidth * static_cast<double>(inRow), kCellHeight));
            from += inRow;
            count -= inRow;
        }
        return rows;
    }
    QString About(const TLZ77Token& t) const {
        if (!t.IsMatch())
            return QStringLiteral("位置 %1 : リテラル ( %2 ビット )").arg(t.Position).arg(t.Bits);
        // The source range is the match moved back by its distance: position 100, length 5,
        // distance 20 gives 80 .. 84. If the distance is less than the length, the range runs into
        // the match itself, which LZ77 allows.
        return QStringLiteral("位置 %1 : 一致 長さ %2、距離 %3、%4 ビット。元は位置 %5 .. %6")
            .arg(t.Position)
            .arg(t.Length)
            .arg(t.Distance)
            .arg(t.Bits)
            .arg(t.Position - t.Distance)
            .arg(t.Position - t.Distance + t.Length - 1);
    }
    // Frames the source of the match under the mouse (the part inside the window).
    void Source(QGraphicsItem* item) {
        for (QGraphicsItem* o : Frames_) delete o;
        Frames_.clear();
        if (item == nullptr || !item->data(kPositionKey).isValid()) return;
        const views::TTokenWindow& w = View->Window;
        const std::int32_t pos = item->data(kPositionKey).toInt();
        const auto it = std::find_if(w.Tokens.begin(), w.Tokens.end(),
                                     [pos](const TLZ77Token& t) { return t.Position == pos; });
        if (it == w.Tokens.end() || !it->IsMatch()) return;
        // Clips the start of the source to the window, while `to` stays the true end. With a
        // window from 1000, a match at 1010 of length 5 and distance 12 has its source at 998 ..
        // 1002, and 1000 .. 1002 get framed. With distance 20 the source ends at 994, `to` is 995,
        // and the test below finds nothing to frame.
        const std::int64_t from = std::max<std::int64_t>(it->Position - it->Distance, w.From);
        const std::int64_t to = it->Position - it->Distance + it->Length;
        if (to <= from) {
            // Appends to the text that the base class's handler has just set for the same mouse
            // move. As that handler sets the whole text afresh each time, the remark does not pile
            // up while the mouse stays on the token.
            Details_->setText(Details_->text() +
                              QStringLiteral("  ( 元はこの窓より前 : クリックでそこへ )"));
            return;
        }
        for (const QRectF& r : Rows(from, to - from)) {
            auto* frame =
                Scene().addRect(r.adjusted(1, 1, -1, -1), QPen(Qt::blue, 3), QColor(0, 0, 255, 40));
            // Above the cells and their text, so the frame is visible; its fill is translucent, so
            // the characters can still be read.
            frame->setZValue(5);
            Frames_.push_back(frame);
        }
    }
    std::vector<QGraphicsItem*> Frames_;
};

// ---- the block strip ------------------------------------------------------------------------

const char* FormCaption(TBlockForm form) {
    switch (form) {
    case TBlockForm::kLZ77:
        return "LZ77";
    case TBlockForm::kHuffmanLZ77:
        return "LZ77 + Huffman";
    case TBlockForm::kHuffman:
        return "Huffman";
    case TBlockForm::kStored:
        return "無圧縮";
    }
    return "";
}

// Used at full strength for the candidate bars and lightened for the box of the block, so a bar
// stays visible on a box of its own form.
QColor FormColour(TBlockForm form) {
    switch (form) {
    case TBlockForm::kLZ77:
        return QColor(0x9c, 0xd6, 0x8c);
    case TBlockForm::kHuffmanLZ77:
        return QColor(0x4c, 0xa0, 0x50);
    case TBlockForm::kHuffman:
        return QColor(0x80, 0xb0, 0xe8);
    case TBlockForm::kStored:
        return QColor(0xd0, 0xd0, 0xd0);
    }
    return Qt::white;
}

// The blocks in order, a box each (as wide as its input share of a full block), coloured by the
// form kept; hovering names the candidates it compared.
class TBlockPage : public TDrawnPage {
public:
    TBlockPage(std::shared_ptr<const views::TBlockView> view, QLabel* details, QWidget* parent)
        : TDrawnPage("BlockPage", details, parent), View(std::move(view)) {
        QStringList forms;
        for (const TBlockForm form : {TBlockForm::kLZ77, TBlockForm::kHuffmanLZ77,
                                      TBlockForm::kHuffman, TBlockForm::kStored}) {
            // The form's numeric value is the index into the three per-form arrays, so the
            // enumerators must keep matching the order in which those arrays are filled.
            const auto f = static_cast<std::size_t>(form);
            forms << QStringLiteral("%1 %2 個 ( %3 → %4 バイト )")
                         .arg(QString::fromUtf8(FormCaption(form)))
                         .arg(Number(View->BlocksByForm[f]))
                         .arg(Number(View->InputByForm[f]))
                         .arg(Number(View->OutputByForm[f]));
        }
        Text_->setText(
            QStringLiteral("ブロック %1 個 ( %2 バイトずつ ) : %3%4")
                .arg(Number(View->BlockCount))
                .arg(Number(View->BlockSize))
                .arg(forms.join(QStringLiteral("、 ")))
                .arg(View->BlocksCut
                         ? QStringLiteral("。最初の %1 個を表示").arg(View->Blocks.size())
                         : QString()));
        // A box a block (the last, up to twice a block long, wider), with the candidates as
        // bars under its caption: each as long as its share of the block's bytes, the kept one
        // outlined.
        constexpr double kBlockWidth = 96, kBlockHeight = 64, kPerRow = 10;
        for (std::size_t i = 0; i < View->Blocks.size(); ++i) {
            const TBlockRecord& b = View->Blocks[i];
            const TBlockCandidates& c = b.Candidates;
            // Ten boxes a row: block 23 goes to column 3 of row 2, at x = 3 * 102 = 306 and y = 2
            // * 74 = 148.
            const double x =
                static_cast<double>(i % static_cast<std::size_t>(kPerRow)) * (kBlockWidth + 6);
            const double y =
                static_cast<double>(i / static_cast<std::size_t>(kPerRow)) * (kBlockHeight + 10);
            // The divisor is kept at 1 or more, so a block size of 0 cannot divide by zero.
            const double share =
                static_cast<double>(b.Size) / static_cast<double>(std::max(1, View->BlockSize));
            // The width is held between one and two box widths: a block of one and a half times
            // the block size is 144 units wide, and a block shorter than the block size still gets
            // a full 96, enough for its caption.
            const double w = kBlockWidth * std::clamp(share, 1.0, 2.0);
            auto* rect = Scene().addRect(QRectF(x, y, w, kBlockHeight), QPen(Qt::darkGray),
                                         QBrush(FormColour(c.Kept).lighter(150)));
            // A negative size means the candidate has no result; it is shown as a dash, to be told
            // apart from a real size.
            const auto size = [](std::int64_t n, bool stored) {
                return n < 0 ? QStringLiteral("—")
                             : Number(n) + (stored ? QStringLiteral(" ( 無圧縮 )") : QString());
            };
            const QString about =
                QStringLiteral("ブロック %1 : 位置 %2、%3 バイト → %4 %5 バイト。候補 : LZ77 "
                               "%6、LZ77 + Huffman %7、Huffman %8")
                    .arg(b.Index)
                    .arg(Number(b.Offset))
                    .arg(Number(b.Size))
                    .arg(QString::fromUtf8(FormCaption(c.Kept)))
                    .arg(Number(c.KeptSize))
                    .arg(size(c.LZ77Size, c.LZ77Stored), size(c.HuffmanLZ77Size, false),
                         size(c.HuffmanSize, c.HuffmanStored));
            rect->setData(kDetailsKey, about);
            auto* t = Text(QString::fromUtf8(FormCaption(c.Kept)), x + 4, y + 10, false);
            t->setData(kDetailsKey, about);
            auto* k = Text(Number(c.KeptSize), x + 4, y + 24, false, Qt::darkGray);
            k->setData(kDetailsKey, about);
            // The stored form is not in this list, so when a block was kept stored none of its
            // bars is outlined and the caption alone tells the form.
            const std::pair<TBlockForm, std::int64_t> candidates[] = {
                {TBlockForm::kLZ77, c.LZ77Size},
                {TBlockForm::kHuffmanLZ77, c.HuffmanLZ77Size},
                {TBlockForm::kHuffman, c.HuffmanSize}};
            double row = y + 36;
            for (const auto& [form, bytes] : candidates) {
                if (bytes >= 0) {
                    // A candidate larger than the block is drawn at full length instead of running
                    // out of the box. In a box of normal width, 1024 bytes of a 4096 byte block
                    // give 88 * 0.25 = 22 units.
                    const double part =
                        std::min(1.0, static_cast<double>(bytes) /
                                          static_cast<double>(std::max<std::int64_t>(1, b.Size)));
                    auto* bar =
                        Scene().addRect(QRectF(x + 4, row, (w - 8) * part, 6),
                                        form == c.Kept ? QPen(Qt::black, 1.5) : QPen(Qt::NoPen),
                                        QBrush(FormColour(form)));
                    bar->setData(kDetailsKey, about);
                }
                // Advances even when the candidate was skipped, so a form keeps its own line in
                // every box and neighbouring blocks can be compared.
                row += 8;
            }
        }
        Finished();
    }
    std::shared_ptr<const views::TBlockView> View;
};

// ---- the archive ----------------------------------------------------------------------------

// The archive's entries a row each: the name, the sizes, and a bar of the stored bytes over one
// of the original bytes.
class TArchivePage : public TDrawnPage {
public:
    TArchivePage(std::shared_ptr<const views::TArchiveView> view, QLabel* details, QWidget* parent)
        : TDrawnPage("ArchivePage", details, parent), View(std::move(view)) {
        View_->SetFit(TZoomView::TFit::None);
        Text_->setText(
            QStringLiteral("ファイル %1 個、フォルダ %2 個 : %3 バイト → %4 バイト ( %5 % )%6")
                .arg(Number(View->Files))
                .arg(Number(View->Folders))
                .arg(Number(View->TotalSize))
                .arg(Number(View->TotalData))
                .arg(View->Ratio, 0, 'f', 1)
                .arg(View->Damaged ? QStringLiteral("。書庫はこの先が壊れている") : QString()));
        constexpr double kRow = 22, kName = 320, kBar = 260;
        for (std::size_t i = 0; i < View->Entries.size(); ++i) {
            const views::TArchiveEntryView& e = View->Entries[i];
            const double y = static_cast<double>(i) * kRow;
            const QString about =
                e.Folder
                    ? QStringLiteral("フォルダ %1").arg(Q(e.Name))
                    : QStringLiteral("%1 : %2 バイト → %3 バイト ( %4 %、%5 )")
                          .arg(Q(e.Name), Number(e.FileSize), Number(e.DataSize))
                          .arg(e.Ratio, 0, 'f', 1)
                          .arg(e.Compressed ? QStringLiteral("圧縮") : QStringLiteral("無圧縮"));
            Text(Q(e.Name) + (e.Folder ? QStringLiteral("/") : QString()), 0, y, false)
                ->setData(kDetailsKey, about);
            // Folders have no data, so they end with their name and get neither sizes nor bars.
            if (e.Folder) continue;
            auto* whole =
                Scene().addRect(QRectF(kName, y - 7, kBar, 14), QPen(Qt::gray), Qt::NoBrush);
            whole->setData(kDetailsKey, about);
            // Ratio is a percentage. At 45 the bar is 260 * 0.45 = 117 units long; above 100,
            // where the stored data is larger than the file, it stops at the frame while the
            // number beside it shows the real value.
            auto* kept = Scene().addRect(
                QRectF(kName, y - 7, kBar * std::min(e.Ratio, 100.0) / 100, 14), Qt::NoPen,
                QBrush(e.Compressed ? MatchColour(12) : QColor(Qt::lightGray)));
            kept->setData(kDetailsKey, about);
            Text(QStringLiteral("%1 %").arg(e.Ratio, 0, 'f', 1), kName + kBar + 8, y, false)
                ->setData(kDetailsKey, about);
        }
        Finished();
    }
    std::shared_ptr<const views::TArchiveView> View;
};

// ---- the LZ77 step mode ---------------------------------------------------------------------

class TLZ77StepPage : public QWidget {
public:
    // Replays the LZ77 coder on a grid of the input bytes. The grid is built once; a step then
    // recolours the cells and replaces the overlays (window, look-ahead, match sources), and
    // hovering adds overlays of its own on top. Bytes_ must hold the bytes the steps were computed
    // from, since token positions index it directly.
    TLZ77StepPage(std::shared_ptr<const views::TLZ77Steps> steps, std::vector<std::uint8_t> bytes,
                  views::TTextKind kind, QLabel* details, QWidget* parent)
        : QWidget(parent), Steps_(std::move(steps)), Bytes_(std::move(bytes)), Kind_(kind),
          Details_(details) {
        setObjectName(QStringLiteral("LZ77StepPage"));
        auto* column = new QVBoxLayout(this);
        Text_ = new QLabel(this);
        Text_->setObjectName(QStringLiteral("StepText"));
        Text_->setWordWrap(true);
        Text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Reserves six lines, so the view below does not jump from step to step as long as the
        // text stays within them.
        Text_->setMinimumHeight(6 * fontMetrics().height());
        Text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(Text_);
        View_ = new TZoomView(this);
        View_->setScene(new QGraphicsScene(View_));
        column->addWidget(View_, 1);
        const int last = static_cast<int>(Steps_->Steps.size());
        Bar_ = new TStepBar(
            last, [this](int k) { Show(k); },
            [last](int k) {
                return k < last ? QStringLiteral("手順 %1 / %2").arg(k + 1).arg(last)
                                : QStringLiteral("完了");
            },
            this);
        column->addWidget(Bar_);
        // Has to come before SetStep(0) at the end: Show colours the entries of Cells_ by input
        // position and would index an empty vector otherwise.
        BuildCells();
        QObject::connect(View_, &TZoomView::Hovered, this,
                         [this](QGraphicsItem* item) { Hover(item); });
        Bar_->SetStep(0);
    }

private:
    QString Label(std::int32_t pos) const {
        return Q(views::ByteLabel(Bytes_[static_cast<std::size_t>(pos)], Kind_));
    }
    QPointF CellAt(std::int32_t pos) const {
        return {(pos % kCellsPerRow) * kCellWidth, (pos / kCellsPerRow) * kCellHeight};
    }
    // The range must lie within one row, as the result is one plain rectangle; Outline does the
    // splitting.
    QRectF Cells(std::int32_t from, std::int32_t count) const {
        // One rectangle a row of the range, united: callers draw a range row by row.
        return QRectF(CellAt(from), QSizeF(kCellWidth * count, kCellHeight));
    }

    void BuildCells() {
        QGraphicsScene& scene = *View_->scene();
        const std::vector<views::TCellLabel> labels =
            views::CellLabels(Bytes_.data(), Bytes_.size(), Kind_);
        for (std::size_t i = 0; i < Bytes_.size(); ++i) {
            const auto pos = static_cast<std::int32_t>(i);
            auto* cell = scene.addRect(QRectF(CellAt(pos), QSizeF(kCellWidth, kCellHeight)),
                                       QPen(QColor(0xc0, 0xc0, 0xc0)), QBrush(Qt::white));
            // The cell and its text both carry the position, because the text lies on top and is
            // what the mouse finds over a character. A later byte of a character has no text, and
            // there the cell answers.
            cell->setData(kPositionKey, pos);
            if (auto* text = CellText(scene, labels[i], CellAt(pos), pos % kCellsPerRow, font()))
                text->setData(kPositionKey, pos);
            Cells_.push_back(cell);
        }
        scene.setSceneRect(scene.itemsBoundingRect().adjusted(-10, -10, 10, 10));
    }

    // Outlines the input range from .. from + count - 1, row by row.
    void Outline(std::int32_t from, std::int32_t count, const QPen& pen, const QBrush& brush,
                 double z) {
        QGraphicsScene& scene = *View_->scene();
        // Six bytes from position 28 give 4 cells in the first row and 2 in the next. A count of
        // 0, such as the empty window at the start of the input, draws nothing.
        while (count > 0) {
            const std::int32_t inRow = std::min(count, kCellsPerRow - from % kCellsPerRow);
            auto* r = scene.addRect(Cells(from, inRow).adjusted(1, 1, -1, -1), pen, brush);
            r->setZValue(z);
            // Recorded so that ClearOverlays can take it away again; an outline left out of this
            // list would stay on the grid for the steps that follow.
            Overlays_.push_back(r);
            from += inRow;
            count -= inRow;
        }
    }

    void ClearOverlays() {
        for (QGraphicsItem* item : Overlays_) delete item;
        Overlays_.clear();
    }

    // Step k: the tokens of steps 0 .. k-1 coloured, step k's window, look-ahead and searches.
    void Show(int k) {
        ClearOverlays();
        // The hover outlines are listed in Overlays_ too and have just been deleted with it. Their
        // pointers must be forgotten here, or the next mouse move would delete them a second time.
        HoverOverlays_.clear();
        const auto step = static_cast<std::size_t>(k);
        // The number of tokens put out before this step, which are the ones shown in colour. The
        // step's own tokens stay white, as they are its result; after the last step every token
        // counts as done.
        const std::size_t done =
            step < Steps_->Steps.size() ? Steps_->Steps[step].FirstToken : Steps_->Tokens.size();
        // Goes over all tokens and not just the new ones, because the slider can jump in either
        // direction and cells coloured by a later step must turn white again.
        for (std::size_t t = 0; t < Steps_->Tokens.size(); ++t) {
            const views::TLZ77StepToken& token = Steps_->Tokens[t];
            // A literal is stored with Length 0 but takes up one byte of the input.
            const std::int32_t length = token.Length == 0 ? 1 : token.Length;
            for (std::int32_t p = token.Pos; p < token.Pos + length; ++p)
                Cells_[static_cast<std::size_t>(p)]->setBrush(t >= done ? QBrush(Qt::white)
                                                              : token.Length == 0
                                                                  ? kLiteralColour
                                                                  : MatchColour(token.Length));
        }
        // Bytes past the end of the last step belong to no token, so the loop above does not reach
        // them. Without any steps this covers the whole grid.
        for (std::size_t p =
                 Steps_->Steps.empty() ? 0 : static_cast<std::size_t>(Steps_->Steps.back().End);
             p < Cells_.size(); ++p)
            Cells_[p]->setBrush(QColor(0xe8, 0xe8, 0xe8)); // not coded: the stored form follows

        if (step >= Steps_->Steps.size()) {
            Text_->setText(Summary());
            return;
        }
        const views::TLZ77Step& s = Steps_->Steps[step];
        // The window and the look-ahead.
        Outline(s.WindowBegin, s.Start - s.WindowBegin, Qt::NoPen, QBrush(kWindowColour), 0.5);
        // The look-ahead is the limit of the step's first search. A step without a search still
        // shows one byte, the one it puts out.
        const std::int32_t ahead = s.Searches.empty() ? 1 : s.Searches.front().Limit;
        Outline(s.Start, std::max(1, ahead), QPen(QColor(0xff, 0xa0, 0x40), 1, Qt::DashLine),
                Qt::NoBrush, 3);
        Outline(s.Start, 1, QPen(QColor(0xff, 0x80, 0x00), 3), Qt::NoBrush, 6); // where it begins
        QString text =
            QStringLiteral(
                "手順 %1 : 位置 %2 から。窓は位置 %3 .. %4 ( %5 バイト )、先読みは %6 バイト。")
                .arg(step + 1)
                .arg(s.Start)
                .arg(s.WindowBegin)
                .arg(s.Start - 1)
                .arg(Number(s.Start - s.WindowBegin))
                .arg(ahead);
        for (std::size_t i = 0; i < s.Searches.size(); ++i) {
            const views::TLZ77Search& search = s.Searches[i];
            const QColor colour = kSearchColours[i % std::size(kSearchColours)];
            text += QStringLiteral("\n  探索 %1 ( 位置 %2 ) : ").arg(i + 1).arg(search.Position);
            // Length 0 means the search found nothing, so Distance has no meaning and no source is
            // outlined.
            if (search.Length == 0) {
                text += QStringLiteral("候補なし");
            } else {
                text += QStringLiteral("一致長 %1、距離 %2 ( 元は位置 %3 )")
                            .arg(search.Length)
                            .arg(search.Distance)
                            .arg(search.Position - search.Distance);
                if (search.Length < 3) text += QStringLiteral(" — 3 バイト未満なので使わない");
                // The source is outlined for rejected searches as well, with a thinner line, so
                // that the candidates of a step can be compared; the colour tells the searches
                // apart.
                Outline(search.Position - search.Distance, search.Length,
                        QPen(colour, search.Kept ? 3 : 1.5), Qt::NoBrush, 4);
            }
            // Three outcomes: kept, long enough but beaten by another search, and shorter than 3
            // bytes. The last has already been explained above and gets no second remark.
            if (search.Kept)
                text += QStringLiteral(" ← 採用");
            else if (search.Length >= 3)
                text += QStringLiteral(" — より長くないので不採用");
        }
        text += QStringLiteral("\n  出力 : ");
        QStringList tokens;
        // The step's tokens are a contiguous run in the shared token list. There can be several,
        // for instance literals put out before a match that a later search found.
        for (std::size_t t = s.FirstToken; t < s.FirstToken + s.TokenCount; ++t) {
            const views::TLZ77StepToken& token = Steps_->Tokens[t];
            tokens << (token.Length == 0 ? QStringLiteral("リテラル %1 ( %2 ビット )")
                                               .arg(Label(token.Pos))
                                               .arg(token.Bits)
                                         : QStringLiteral("一致 ( 長さ %1、距離 %2、%3 ビット )")
                                               .arg(token.Length)
                                               .arg(token.Distance)
                                               .arg(token.Bits));
        }
        text += tokens.join(QStringLiteral(", "));
        text += QStringLiteral("\n  ここまでのトークン : %1 ビット").arg(Number(s.TotalBits));
        Text_->setText(text);
        // Scrolls just enough to show the starting byte with a margin of 40 pixels, so stepping
        // through one row does not move the view each time.
        View_->ensureVisible(QRectF(CellAt(s.Start), QSizeF(kCellWidth, kCellHeight)), 40, 40);
    }

    QString Summary() const {
        const views::TLZ77StepSettings& c = Steps_->Settings;
        QString text = QStringLiteral("完了 : %1 バイトを %2 個のトークン ( %3 ビット ) "
                                      "に。DicSize %4、MaxMatch %5、LazyCount %6、SearchMode %7。")
                           .arg(Number(Steps_->InputSize))
                           .arg(Number(static_cast<std::int64_t>(Steps_->Tokens.size())))
                           .arg(Number(Steps_->TotalBits))
                           .arg(c.DicSize)
                           .arg(c.MaxMatch)
                           .arg(c.LazyCount)
                           .arg(c.SearchMode);
        if (Steps_->Stored)
            text += QStringLiteral(
                "\n出力が入力に比べて小さくならないので、符号化をやめて無圧縮の形で保存した。");
        return text;
    }

    // A byte: its token, and for a match its source.
    void Hover(QGraphicsItem* item) {
        for (QGraphicsItem* o : HoverOverlays_) {
            // A hover outline is in both lists. It has to leave Overlays_ before it is deleted, or
            // the next step would delete it again.
            Overlays_.erase(std::remove(Overlays_.begin(), Overlays_.end(), o), Overlays_.end());
            delete o;
        }
        HoverOverlays_.clear();
        if (item == nullptr || !item->data(kPositionKey).isValid()) return;
        const std::int32_t pos = item->data(kPositionKey).toInt();
        // Returns the number of tokens when no token covers the byte; the test below relies on
        // that and sends such bytes to the last branch.
        const std::size_t t = views::TokenAt(*Steps_, pos);
        QString text = QStringLiteral("位置 %1 : %2").arg(pos).arg(Label(pos));
        if (t < Steps_->Tokens.size()) {
            const views::TLZ77StepToken& token = Steps_->Tokens[t];
            // Marks where the hover outlines will begin. If the step has 5 overlays and the match
            // adds one for its source and two for itself over two rows, entries 5 .. 7 are copied
            // to HoverOverlays_, and the step's own five stay when the mouse moves on.
            const std::size_t before = Overlays_.size();
            if (token.Length == 0) {
                text += QStringLiteral("  リテラル ( %1 ビット )、手順 %2")
                            .arg(token.Bits)
                            .arg(views::StepAt(*Steps_, pos) + 1);
            } else {
                text += QStringLiteral("  一致 : 位置 %1 から長さ %2、距離 %3、%4 ビット。元は位置 "
                                       "%5 .. %6、手順 %7")
                            .arg(token.Pos)
                            .arg(token.Length)
                            .arg(token.Distance)
                            .arg(token.Bits)
                            .arg(token.Pos - token.Distance)
                            .arg(token.Pos - token.Distance + token.Length - 1)
                            .arg(views::StepAt(*Steps_, pos) + 1);
                // The source may overlap the match: position 10, distance 1 and length 5 give the
                // source 9 .. 13. The solid frame for the source and the dotted one for the match
                // keep the two apart.
                Outline(token.Pos - token.Distance, token.Length, QPen(Qt::blue, 3),
                        QColor(0, 0, 255, 40), 5);
                Outline(token.Pos, token.Length, QPen(Qt::blue, 3, Qt::DotLine), Qt::NoBrush, 5);
            }
            HoverOverlays_.assign(Overlays_.begin() + static_cast<std::ptrdiff_t>(before),
                                  Overlays_.end());
        } else {
            text += QStringLiteral("  ( 符号化されず、無圧縮の形に含まれる )");
        }
        Details_->setText(text);
    }

    std::shared_ptr<const views::TLZ77Steps> Steps_;
    std::vector<std::uint8_t> Bytes_;
    views::TTextKind Kind_;
    QLabel* Details_;
    QLabel* Text_;
    TZoomView* View_;
    TStepBar* Bar_;
    // One cell per input byte, the index being the input position. The cells last as long as the
    // page; Show changes their brushes and nothing else.
    std::vector<QGraphicsRectItem*> Cells_;
    // The outlines of the shown step and of the hover together; the hover's part is listed in
    // HoverOverlays_ as well, and the two lists have to be kept in step.
    std::vector<QGraphicsItem*> Overlays_;
    std::vector<QGraphicsItem*> HoverOverlays_;
};

// Stands in for a step page when there are no steps to show, so the tab is still there and gives
// the reason.
QWidget* MessagePage(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("MessagePage"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

const char* CoderName(views::TStageCoder coder) {
    switch (coder) {
    case views::TStageCoder::Huffman:
        return "ハフマン";
    case views::TStageCoder::LZ77:
        return "LZ77";
    case views::TStageCoder::Blocks:
        return "ブロック";
    case views::TStageCoder::Archive:
        return "書庫";
    }
    return "";
}

} // namespace

// ---- TZoomView ------------------------------------------------------------------------------

TZoomView::TZoomView(QWidget* parent) : QGraphicsView(parent) {
    setDragMode(QGraphicsView::ScrollHandDrag);
    // Scaling then keeps the point under the mouse where it is, so the wheel zooms into what is
    // being looked at.
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setRenderHint(QPainter::Antialiasing);
    // Without tracking, Qt sends move events only while a button is held, and Hovered would not
    // follow the free mouse.
    setMouseTracking(true);
    setBackgroundBrush(Qt::white);
}

void TZoomView::ZoomBy(double factor) {
    const double zoom = Zoom() * factor;
    // A zoom step that would leave 0.05 .. 20 is dropped whole and not clamped, so the scale stays
    // on the same ladder of values when zooming back.
    if (zoom < 0.05 || zoom > 20) return;
    scale(factor, factor);
}

double TZoomView::Zoom() const {
    // The horizontal scale stands for the zoom as a whole, which holds as long as the view is
    // scaled by the same factor both ways and not rotated.
    return transform().m11();
}

void TZoomView::wheelEvent(QWheelEvent* event) {
    // The two factors are inverses of each other, 1.25 * 0.8 = 1, so one notch in and one out
    // returns to the same scale. The base class is not called, as it would scroll the view as
    // well.
    ZoomBy(event->angleDelta().y() > 0 ? 1.25 : 0.8);
    event->accept();
}

void TZoomView::showEvent(QShowEvent* event) {
    QGraphicsView::showEvent(event);
    // The fit happens at the first show, when the layout has given the viewport its size. Fitted_
    // then keeps a zoom chosen by the user when the tab is left and opened again.
    if (Fitted_ || Fit_ == TFit::None || scene() == nullptr) return;
    Fitted_ = true;
    const QRectF drawn = sceneRect();
    const QSize room = viewport()->size();
    // Guards the divisions below. Fitted_ is already set by now, so a view that is empty at its
    // first show is not fitted later.
    if (drawn.isEmpty() || room.isEmpty()) return;
    double factor = room.width() / drawn.width();
    // Other fits than Whole go by the width alone. A scene of 1600 x 300 in a viewport of 800 x
    // 600 gives 0.5 by width and 2 by height, so Whole takes 0.5.
    if (Fit_ == TFit::Whole) factor = std::min(factor, room.height() / drawn.height());
    // A small drawing is not enlarged, and a huge one stays at a quarter of its size or more, so
    // its text can still be read and the rest is reached by dragging.
    factor = std::clamp(factor, 0.25, 1.0);
    if (factor < 1.0) scale(factor, factor);
}

void TZoomView::mouseMoveEvent(QMouseEvent* event) {
    QGraphicsView::mouseMoveEvent(event);
    // Sent for each move, also with a null item over an empty spot, which is how the pages learn
    // that the mouse has left an item.
    emit Hovered(itemAt(event->pos()));
}

void TZoomView::mousePressEvent(QMouseEvent* event) {
    PressedAt_ = event->pos();
    QGraphicsView::mousePressEvent(event);
}

void TZoomView::mouseReleaseEvent(QMouseEvent* event) {
    QGraphicsView::mouseReleaseEvent(event);
    // Since the left button also drags the view, a release counts as a click just when it is close
    // to the press: an offset of (2, 1) sums to 3 and is a click, (2, 2) sums to 4 and is a drag.
    // The item may be null, so receivers have to test it.
    if ((event->pos() - PressedAt_).manhattanLength() < 4) emit Clicked(itemAt(event->pos()));
}

// ---- TQtViewWindow --------------------------------------------------------------------------

TQtViewWindow::TQtViewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("ViewWindow"));
    setWindowTitle(QStringLiteral("図"));
    setFont(Face(kProportionalFace, kWindowPixels));
    resize(900, 680);
    auto* column = new QVBoxLayout(this);
    Heading_ =
        new QLabel(QStringLiteral("コマンドを実行すると、その符号化の図がここに出ます。"), this);
    Heading_->setObjectName(QStringLiteral("Heading"));
    Heading_->setFont(Face(kProportionalFace, 15));
    Heading_->setWordWrap(true);
    column->addWidget(Heading_);
    Progress_ = new QProgressBar(this);
    Progress_->setObjectName(QStringLiteral("ViewProgress"));
    Progress_->setRange(0, 1000);
    Progress_->hide();
    column->addWidget(Progress_);
    ProgressTimer_ = new QTimer(this);
    // The progress is polled from Flag_ ten times a second on the window's own thread, so the
    // worker need not send anything while it computes. The bar's range of 1000 matches the factor
    // used below.
    ProgressTimer_->setInterval(100);
    connect(ProgressTimer_, &QTimer::timeout, this,
            [this] { Progress_->setValue(static_cast<int>(Flag_.Fraction() * 1000)); });
    Tabs_ = new QTabWidget(this);
    Tabs_->setObjectName(QStringLiteral("ViewTabs"));
    column->addWidget(Tabs_, 1);
    Details_ = new QLabel(this);
    Details_->setObjectName(QStringLiteral("Details"));
    Details_->setFont(Face(kFixedFace, 14));
    Details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Holds the height of one line even while the text is empty, so the pages above do not shift
    // when the first details appear.
    Details_->setMinimumHeight(Details_->fontMetrics().height() + 6);
    column->addWidget(Details_);
}

TQtViewWindow::~TQtViewWindow() {
    // The worker uses this object, so it must have ended before the members go; destroying a
    // std::thread that is still joinable would also end the program.
    Stop();
}

void TQtViewWindow::Follow(views::TViewedRun run, const std::string& path,
                           const views::TRunSettings& settings) {
    Run_ = run;
    Path_ = path;
    Settings_ = settings;
    // Drops the token window chosen for the previous run, as a position in another input means
    // nothing here.
    Options_ = views::TRunViewOptions{};
    HavePending_ = true;
    // A hidden window just remembers the run, and showEvent starts the work when it opens; several
    // commands in a row then cost no computing, and the last one wins.
    if (isVisible()) Start();
}

void TQtViewWindow::ShowViews() {
    show();
    raise();
    activateWindow();
}

void TQtViewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // HavePending_ is cleared by Start, so showing the window again without a new run keeps the
    // pages already drawn.
    if (HavePending_) Start();
}

void TQtViewWindow::closeEvent(QCloseEvent* event) {
    // The views being computed are not needed any more; the run stays followed for the next
    // opening.
    if (Busy()) HavePending_ = true;
    // Comes after the Busy test above, which could not tell that work was cut short once the
    // worker has been stopped.
    Stop();
    event->accept();
}

void TQtViewWindow::Stop() {
    // Joinable means a worker was started and not yet collected, whether or not it has finished.
    // With none there is nothing to undo, so the call can be repeated freely.
    if (!Worker_.joinable()) return;
    Flag_.Cancel();
    // Blocks the window's thread until the worker notices the cancel flag or finishes. The flag
    // must be set first, and Result_ may be touched only after the join, because the worker writes
    // it without a lock.
    Worker_.join();
    ProgressTimer_->stop();
    Progress_->hide();
    Result_.reset();
}

void TQtViewWindow::Start() {
    // The old worker must be gone before the lines below reset the flag, WorkerDone_ and Error_,
    // all of which it uses. Resetting the flag earlier would also take back the cancel request.
    Stop();
    HavePending_ = false;
    Flag_.Reset();
    WorkerDone_ = false;
    Error_.clear();
    Heading_->setText(
        QStringLiteral("%1 : %2 の図を計算しています…").arg(Q(views::RunName(Run_)), Q(Path_)));
    Progress_->setValue(0);
    Progress_->show();
    ProgressTimer_->start();
    // The run, path, settings and options are captured as copies, so Follow and Navigate can
    // change the members while the worker is still reading its own.
    Worker_ =
        std::thread([this, run = Run_, path = Path_, settings = Settings_, options = Options_] {
            // An exception that leaves a thread's function ends the program, so the expected ones
            // are turned into state here. A cancelled run leaves both Result_ and Error_ empty,
            // which Finish takes as nothing to draw; a failed one leaves a message.
            try {
                Result_ = std::make_unique<views::TRunViews>(
                    views::MakeRunViews(run, path, settings, options, &Flag_));
            } catch (const ECancelled&) {
                Result_.reset();
            } catch (const Exception& e) {
                Error_ = e.Message();
            } catch (const std::bad_alloc&) {
                Error_ = EOutOfMemory().Message();
            }
            // Set after the result or the message is in place, since Finish takes it as the sign
            // that the worker has nothing more to write.
            WorkerDone_ = true;
            // Widgets may be touched only on their own thread, so the worker posts the call and
            // the window's event loop runs Finish. Qt drops the posted call if the window is
            // destroyed first.
            QMetaObject::invokeMethod(
                this, [this] { Finish(); }, Qt::QueuedConnection);
        });
}

void TQtViewWindow::Finish() {
    // A call posted by an earlier worker can arrive after Stop or after a restart. It then finds
    // no thread to join, or a new one that is not done, and does nothing; the new worker posts its
    // own call. If the new one is already done, the early call collects it and the later one finds
    // nothing.
    if (!Worker_.joinable() || !WorkerDone_) return;
    Worker_.join();
    ProgressTimer_->stop();
    Progress_->hide();
    if (!Error_.empty()) {
        // The coder's own message; nothing of an older run stays to be taken for this one.
        ClearPages();
        Drawn_.reset();
        Heading_->setText(QStringLiteral("%1 : %2 の図は作れませんでした : %3")
                              .arg(Q(views::RunName(Run_)), Q(Path_), Q(Error_)));
        return;
    }
    if (!Result_) return; // stopped for a newer run
    // The previous run's data is released here, but the pages still on screen hold shared pointers
    // or copies of what they use, so they stay valid until Draw removes them.
    Drawn_ = std::move(Result_);
    Draw();
}

// The result arrives through a posted call, so events have to be processed for it to be taken;
// joining the worker here would not draw anything. Other pending events are handled meanwhile too,
// so state may change during the call.
void TQtViewWindow::WaitForViews() {
    while (Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TQtViewWindow::ClearPages() {
    while (Tabs_->count() > 0) {
        QWidget* page = Tabs_->widget(0);
        Tabs_->removeTab(0);
        // removeTab only takes the page out of the tabs and does not destroy it, hence the
        // explicit delete. The details line belongs to the window and is cleared separately, since
        // its text described an item that is now gone.
        delete page;
    }
    Details_->clear();
}

void TQtViewWindow::Draw() {
    ClearPages();
    const views::TRunViews& run = *Drawn_;
    setWindowTitle(QStringLiteral("図 - %1").arg(Q(views::RunName(run.Run))));
    QStringList stages;
    for (const views::TStageViews& s : run.Stages)
        stages << (s.Coder == views::TStageCoder::Archive
                       ? QStringLiteral("書庫ファイル %1 バイト").arg(Number(s.InputBytes))
                       : QStringLiteral("%1 ( %2 %3 バイト → %4 バイト )")
                             .arg(QString::fromUtf8(CoderName(s.Coder)), Q(s.InputName),
                                  Number(s.InputBytes), Number(s.OutputBytes)));
    Heading_->setText(
        QStringLiteral("%1 : %2\n%3")
            .arg(Q(views::RunName(run.Run)), Q(run.Path), stages.join(QStringLiteral("、 "))));
    // The settings are the same for the whole run, so they are added once, for the first stage
    // that uses LZ77, and the loop ends there.
    for (const views::TStageViews& s : run.Stages)
        if (s.Coder == views::TStageCoder::LZ77 || s.Coder == views::TStageCoder::Blocks) {
            const views::TLZ77StepSettings& c = run.Settings.LZ77;
            Heading_->setText(Heading_->text() +
                              QStringLiteral("\nLZ77 : DicSize %1、MaxMatch %2、LazyCount %3、"
                                             "SearchMode %4、HashSize %5、GiveUpRatio %6")
                                  .arg(c.DicSize)
                                  .arg(c.MaxMatch)
                                  .arg(c.LazyCount)
                                  .arg(c.SearchMode)
                                  .arg(c.HashSize)
                                  .arg(c.GiveUpRatio));
            break;
        }
    const bool chained = run.Stages.size() > 1;
    for (const views::TStageViews& s : run.Stages) {
        // In a run of several stages the tabs of different stages can have the same titles, so the
        // name of the stage's input goes in front.
        const QString prefix = chained ? Q(s.InputName) + QStringLiteral(" : ") : QString();
        // Gives back the new tab's index, which the LZ77 case needs in order to send clicks in the
        // profile to the token map.
        const auto add = [&](QWidget* page, const char* title) {
            return Tabs_->addTab(page, prefix + QString::fromUtf8(title));
        };
        switch (s.Coder) {
        case views::TStageCoder::Huffman: {
            const views::THuffmanView& h = *s.Huffman;
            add(new TTreePage(h.FirstTree, QStringLiteral("最初に作られたハフマン木"), Details_,
                              Tabs_),
                "ハフマン木");
            if (h.LengthLimited)
                add(new TTreePage(h.LimitedTree, QStringLiteral("16 ビットに制限した後の符号の木"),
                                  Details_, Tabs_),
                    "制限後の木");
            add(new TCodeLengthPage(s.Huffman, Details_, Tabs_), "符号長");
            // Without recorded merges the tab is left out, whereas the LZ77 stage below puts up a
            // page with the reason when its steps are missing.
            if (s.Merges)
                add(new THuffmanStepPage(s.Merges, h.TextKind, Details_, Tabs_), "ハフマン手順");
            break;
        }
        case views::TStageCoder::LZ77: {
            // The token map passes -1, meaning stay on the current tab, while the profile further
            // down passes this index. It still fits after the move, because the same run is drawn
            // again with its tabs in the same order.
            const int tokens =
                add(new TTokenMapPage(
                        s.LZ77, [this](std::int64_t from) { Navigate(from, -1); }, Details_, Tabs_),
                    "トークン");
            add(new TDistributionPage(s.LZ77, Details_, Tabs_), "分布");
            add(new TProfilePage(
                    s.LZ77->Profile,
                    QStringLiteral("入力 1 バイトあたりのトークンのビット数 ( 赤 : 平滑化、点線 : "
                                   "8 ビット )。クリックでその位置のトークンへ。"),
                    [this, tokens](std::int64_t from) { Navigate(from, tokens); }, Details_, Tabs_),
                "ビット/バイト");
            if (s.Steps)
                add(new TLZ77StepPage(s.Steps, s.StepInput, s.LZ77->TextKind, Details_, Tabs_),
                    "LZ77 手順");
            else
                add(MessagePage(Q(s.StepsMissing), Tabs_), "LZ77 手順");
            break;
        }
        case views::TStageCoder::Archive:
            add(new TArchivePage(s.Archive, Details_, Tabs_), "書庫");
            break;
        case views::TStageCoder::Blocks:
            add(new TBlockPage(s.Blocks, Details_, Tabs_), "ブロック");
            add(new TProfilePage(
                    s.Blocks->Profile,
                    QStringLiteral("入力 1 バイトあたりの、ブロックが残した形のビット数 ( 赤 : "
                                   "平滑化、点線 : 8 ビット )。"),
                    {}, Details_, Tabs_),
                "ビット/バイト");
            break;
        }
    }
    // Tested against the new number of tabs, as the rebuilt set may be smaller than the one the
    // index came from. It is reset afterwards, so a later run opens on its first tab.
    if (KeepTab_ >= 0 && KeepTab_ < Tabs_->count()) Tabs_->setCurrentIndex(KeepTab_);
    KeepTab_ = -1;
}

// Moves the token window by computing the views again from windowFrom, as the drawn data covers
// just one window. It is called from handlers of the pages themselves: Start leaves the pages
// alone, and they are replaced later from the event loop, so the calling page still exists when
// this returns.
void TQtViewWindow::Navigate(std::int64_t windowFrom, int tab) {
    if (!Drawn_) return;
    Options_.WindowFrom = windowFrom;
    KeepTab_ = tab >= 0 ? tab : Tabs_->currentIndex();
    HavePending_ = true;
    Start();
}

// ---- the link to the main window ------------------------------------------------------------

namespace {

// Reads the settings from the coder objects the form holds at this moment. A coder that does not
// exist leaves its part at the defaults of TRunSettings.
views::TRunSettings SettingsOf(TFrameForm& form) {
    views::TRunSettings s;
    if (form.Huffman() != nullptr) s.AllowStore = form.Huffman()->AllowStore();
    if (form.SlideDic() != nullptr) s.LZ77 = views::StepSettingsOf(*form.SlideDic());
    if (form.Compressor() != nullptr) s.BlockSize = form.Compressor()->BlockSize();
    return s;
}

// Returns false and leaves `run` untouched for commands that have no views, so the caller may read
// `run` only after a true result.
bool RunOf(TCommand command, views::TViewedRun& run) {
    switch (command) {
    case TCommand::Huffman:
        run = views::TViewedRun::Huffman;
        return true;
    case TCommand::LZ77:
        run = views::TViewedRun::LZ77;
        return true;
    case TCommand::LZ77Huffman:
        run = views::TViewedRun::LZ77Huffman;
        return true;
    case TCommand::HuffmanLZ77:
        run = views::TViewedRun::HuffmanLZ77;
        return true;
    case TCommand::Compress:
        run = views::TViewedRun::Compress;
        return true;
    case TCommand::Archiver:
        run = views::TViewedRun::Archive;
        return true;
    }
    return false;
}

} // namespace

TQtViewWindow* AttachViewWindow(TQtFrameWindow& window) {
    // A child of the main window, so it is destroyed with it, yet still a window of its own
    // because its constructor passes Qt::Window.
    auto* views = new TQtViewWindow(&window);
    auto* show = new QAction(QStringLiteral("図を表示"), &window);
    show->setObjectName(QStringLiteral("ShowViewsAction"));
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    show->setShortcutContext(Qt::WindowShortcut);
    // Adding the action to the window is what makes the shortcut work there; an action that sits
    // in no widget does not answer its keys.
    window.addAction(show);
    QObject::connect(show, &QAction::triggered, views, [views] { views->ShowViews(); });

    // The panes' own menu, with the action below it.
    for (TPane p : {TPane::RichEdit1, TPane::RichEdit2}) {
        QPlainTextEdit* pane = window.Pane(p);
        // Makes the pane send the signal below instead of opening its own menu, which is then
        // rebuilt by hand with the extra entry.
        pane->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(pane, &QWidget::customContextMenuRequested, pane,
                         [pane, show](const QPoint& at) {
                             // createStandardContextMenu hands the menu over to the caller, so it
                             // is deleted here once exec returns. The action in it belongs to the
                             // main window and survives the menu.
                             std::unique_ptr<QMenu> menu(pane->createStandardContextMenu(at));
                             menu->addSeparator();
                             menu->addAction(show);
                             menu->exec(pane->viewport()->mapToGlobal(at));
                         });
    }

    // `views` is the receiver, so the connection ends with it and the captured pointer is not used
    // afterwards. Failed commands and those without views return early and leave the shown pages
    // as they are.
    QObject::connect(&window, &TQtFrameWindow::CommandFinished, views,
                     [&window, views](int command) {
                         views::TViewedRun run;
                         if (!window.Form().LastCommandSucceeded() ||
                             !RunOf(static_cast<TCommand>(command), run))
                             return;
                         // An archive run is drawn from the archive file the archiver worked on;
                         // the other runs are drawn from the input file chosen in the open dialog.
                         const std::string path = run == views::TViewedRun::Archive
                                                      ? window.Form().Archiver()->ArchiveFile()
                                                      : window.OpenDialogFileName();
                         views->Follow(run, path, SettingsOf(window.Form()));
                     });
    return views;
}

} // namespace cps
