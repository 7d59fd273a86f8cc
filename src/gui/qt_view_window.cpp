// TQtViewWindow: the pages of the 図 window (trees, step modes), the zooming view, the worker
// that computes the views, and the link to the main window.
#include "gui/qt_view_window.h"

#include "gui/qt_frame_window.h"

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
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

namespace cps {

namespace {

const QString kProportionalFace = QStringLiteral("ＭＳ Ｐゴシック");
const QString kFixedFace = QStringLiteral("ＭＳ ゴシック");
constexpr int kWindowPixels = 12;

// Drawing units: a tree's leaf slot and level, a cell of the step mode's byte grid.
constexpr double kSlot = 44, kLevel = 64, kRadius = 16;
constexpr double kCellWidth = 22, kCellHeight = 26;
constexpr int kCellsPerRow = 32;

// Data of the drawn items: the details line, and the input position a byte cell stands for.
constexpr int kDetailsKey = 0;
constexpr int kPositionKey = 1;

QString Q(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

QFont Face(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

QString Number(std::int64_t n) {
    return QLocale(QLocale::Japanese).toString(static_cast<qlonglong>(n));
}

const QColor kLiteralColour(0xcf, 0xe3, 0xff);
const QColor kWindowColour(0xff, 0xd8, 0x00, 0x40); // translucent: the tokens show through
const QColor kJoiningColour(0xff, 0xb0, 0x60);
const QColor kSearchColours[] = {QColor(0xd0, 0x30, 0x30), QColor(0x80, 0x30, 0xc0),
                                 QColor(0x20, 0x80, 0x80), QColor(0xa0, 0x60, 0x10)};

// Longer matches darker.
QColor MatchColour(std::int32_t length) {
    return QColor::fromHsv(120, std::min(255, 50 + 4 * length), 225);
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
        const auto button = [&](const char* name, const char* caption, int delta) {
            auto* b = new QPushButton(QString::fromUtf8(caption), this);
            b->setObjectName(QString::fromLatin1(name));
            b->setAutoDefault(false);
            connect(b, &QPushButton::clicked, this, [this, delta] {
                SetStep(delta == kToFirst  ? 0
                        : delta == kToLast ? Last_
                                           : std::clamp(Step_ + delta, 0, Last_));
            });
            row->addWidget(b);
        };
        button("FirstStep", "|◀ 最初", kToFirst);
        button("PrevStep", "◀ 前へ", -1);
        button("NextStep", "次へ ▶", 1);
        button("LastStep", "最後 ▶|", kToLast);
        Slider_ = new QSlider(Qt::Horizontal, this);
        Slider_->setObjectName(QStringLiteral("StepSlider"));
        Slider_->setRange(0, Last_);
        connect(Slider_, &QSlider::valueChanged, this, [this](int v) { SetStep(v); });
        row->addWidget(Slider_, 1);
        Text_ = new QLabel(this);
        Text_->setObjectName(QStringLiteral("StepCount"));
        row->addWidget(Text_);
    }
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
    static constexpr int kToFirst = -1000000, kToLast = 1000000;
    int Last_;
    int Step_ = 0;
    std::function<void(int)> Changed_;
    std::function<QString(int)> Caption_;
    QSlider* Slider_;
    QLabel* Text_;
};

// ---- trees ----------------------------------------------------------------------------------

// Draws a laid-out forest (or one tree) into the scene.
void DrawForest(QGraphicsScene& scene, const views::TForestLayout& layout, const QFont& font) {
    for (const views::TForestEdge& e : layout.Edges) {
        const views::TForestNode& a = layout.Nodes[e.From];
        const views::TForestNode& b = layout.Nodes[e.To];
        scene.addLine(a.X * kSlot, a.Y * kLevel, b.X * kSlot, b.Y * kLevel, QPen(Qt::darkGray));
        auto* bit = scene.addSimpleText(QString(QChar(e.Bit)), font);
        bit->setBrush(Qt::darkBlue);
        bit->setPos((a.X + b.X) / 2 * kSlot + (e.Bit == '0' ? -12 : 4),
                    (a.Y + b.Y) / 2.0 * kLevel - 10);
    }
    for (const views::TForestNode& n : layout.Nodes) {
        const QRectF box(n.X * kSlot - kRadius, n.Y * kLevel - kRadius, 2 * kRadius, 2 * kRadius);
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

class TTreePage : public QWidget {
public:
    TTreePage(const views::TForestLayout& layout, QLabel* details, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("TreePage"));
        auto* column = new QVBoxLayout(this);
        auto* hint = new QLabel(QStringLiteral("最初に作られたハフマン木 ( 葉 %1 個、深さ %2 "
                                               ")。ホイールで拡大・縮小、ドラッグで移動。")
                                    .arg(layout.Slots)
                                    .arg(std::max(0, layout.Rows - 1)),
                                this);
        column->addWidget(hint);
        View_ = new TZoomView(this);
        View_->setScene(new QGraphicsScene(View_));
        DrawForest(*View_->scene(), layout, font());
        column->addWidget(View_, 1);
        QObject::connect(View_, &TZoomView::Hovered, details, [details](QGraphicsItem* item) {
            if (item != nullptr) details->setText(item->data(kDetailsKey).toString());
        });
    }

private:
    TZoomView* View_;
};

class THuffmanStepPage : public QWidget {
public:
    THuffmanStepPage(std::shared_ptr<const views::THuffmanMergeSteps> steps, QLabel* details,
                     QWidget* parent)
        : QWidget(parent), Steps_(std::move(steps)) {
        setObjectName(QStringLiteral("HuffmanStepPage"));
        auto* column = new QVBoxLayout(this);
        Text_ = new QLabel(this);
        Text_->setObjectName(QStringLiteral("StepText"));
        Text_->setWordWrap(true);
        Text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(Text_);
        View_ = new TZoomView(this);
        View_->setScene(new QGraphicsScene(View_));
        column->addWidget(View_, 1);
        const int last = static_cast<int>(Steps_->Merges.size());
        Bar_ = new TStepBar(
            last, [this](int k) { Show(k); },
            [last](int k) {
                return k < last ? QStringLiteral("併合 %1 / %2").arg(k + 1).arg(last)
                                : QStringLiteral("完成");
            },
            this);
        column->addWidget(Bar_);
        QObject::connect(View_, &TZoomView::Hovered, details, [details](QGraphicsItem* item) {
            if (item != nullptr) details->setText(item->data(kDetailsKey).toString());
        });
        Bar_->SetStep(0);
    }

private:
    void Show(int k) {
        const auto merges = static_cast<std::size_t>(k);
        View_->scene()->clear();
        DrawForest(*View_->scene(), views::LayoutForest(*Steps_, merges), font());
        View_->scene()->setSceneRect(
            View_->scene()->itemsBoundingRect().adjusted(-20, -20, 20, 20));
        const auto name = [this](std::int32_t index) {
            const THuffmanNode& n = Steps_->Table[static_cast<std::size_t>(index)];
            return index < Steps_->LeafCount
                       ? QStringLiteral("%1 ( 頻度 %2 )")
                             .arg(Q(views::SymbolLabel(n.Data)), Number(n.Frequency))
                       : QStringLiteral("#%1 ( 頻度 %2 )").arg(index).arg(Number(n.Frequency));
        };
        QString text;
        if (merges < Steps_->Merges.size()) {
            const views::THuffmanMerge& m = Steps_->Merges[merges];
            text = QStringLiteral("併合 %1 / %2 : 作業リストの最後の二つ、%3 と %4 を節点 #%5 ( "
                                  "頻度 %6 ) にまとめる。")
                       .arg(merges + 1)
                       .arg(Steps_->Merges.size())
                       .arg(name(m.Left), m.Right >= 0 ? name(m.Right) : QStringLiteral("なし"))
                       .arg(m.Node)
                       .arg(Number(m.Frequency));
            QStringList list;
            for (std::int32_t r : m.Forest) list << name(r);
            text += QStringLiteral("\n作業リスト : ") + list.join(QStringLiteral(", "));
        } else {
            text = QStringLiteral("完成 : 根 #%1 ( 頻度 %2 )。左の枝が 0、右の枝が 1。")
                       .arg(Steps_->Table.empty() ? 0 : Steps_->Table.back().Index)
                       .arg(Number(Steps_->Table.empty() ? 0 : Steps_->Table.back().Frequency));
        }
        Text_->setText(text);
    }

    std::shared_ptr<const views::THuffmanMergeSteps> Steps_;
    QLabel* Text_;
    TZoomView* View_;
    TStepBar* Bar_;
};

// ---- the LZ77 step mode ---------------------------------------------------------------------

class TLZ77StepPage : public QWidget {
public:
    TLZ77StepPage(std::shared_ptr<const views::TLZ77Steps> steps, std::vector<std::uint8_t> bytes,
                  QLabel* details, QWidget* parent)
        : QWidget(parent), Steps_(std::move(steps)), Bytes_(std::move(bytes)), Details_(details) {
        setObjectName(QStringLiteral("LZ77StepPage"));
        auto* column = new QVBoxLayout(this);
        Text_ = new QLabel(this);
        Text_->setObjectName(QStringLiteral("StepText"));
        Text_->setWordWrap(true);
        Text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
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
        BuildCells();
        QObject::connect(View_, &TZoomView::Hovered, this,
                         [this](QGraphicsItem* item) { Hover(item); });
        Bar_->SetStep(0);
    }

private:
    QPointF CellAt(std::int32_t pos) const {
        return {(pos % kCellsPerRow) * kCellWidth, (pos / kCellsPerRow) * kCellHeight};
    }
    QRectF Cells(std::int32_t from, std::int32_t count) const {
        // One rectangle a row of the range, united: callers draw a range row by row.
        return QRectF(CellAt(from), QSizeF(kCellWidth * count, kCellHeight));
    }

    void BuildCells() {
        QGraphicsScene& scene = *View_->scene();
        QFont small = font();
        small.setPixelSize(10);
        for (std::size_t i = 0; i < Bytes_.size(); ++i) {
            const auto pos = static_cast<std::int32_t>(i);
            auto* cell = scene.addRect(QRectF(CellAt(pos), QSizeF(kCellWidth, kCellHeight)),
                                       QPen(QColor(0xc0, 0xc0, 0xc0)), QBrush(Qt::white));
            const std::string label = views::SymbolLabel(Bytes_[i]);
            auto* text = scene.addSimpleText(Q(label), label.size() == 1 ? font() : small);
            const QRectF r = text->boundingRect();
            text->setPos(CellAt(pos) +
                         QPointF((kCellWidth - r.width()) / 2, (kCellHeight - r.height()) / 2));
            for (QGraphicsItem* item :
                 {static_cast<QGraphicsItem*>(cell), static_cast<QGraphicsItem*>(text)})
                item->setData(kPositionKey, pos);
            text->setZValue(2);
            Cells_.push_back(cell);
        }
        scene.setSceneRect(scene.itemsBoundingRect().adjusted(-10, -10, 10, 10));
    }

    // Outlines the input range from .. from + count - 1, row by row.
    void Outline(std::int32_t from, std::int32_t count, const QPen& pen, const QBrush& brush,
                 double z) {
        QGraphicsScene& scene = *View_->scene();
        while (count > 0) {
            const std::int32_t inRow = std::min(count, kCellsPerRow - from % kCellsPerRow);
            auto* r = scene.addRect(Cells(from, inRow).adjusted(1, 1, -1, -1), pen, brush);
            r->setZValue(z);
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
        HoverOverlays_.clear();
        const auto step = static_cast<std::size_t>(k);
        const std::size_t done =
            step < Steps_->Steps.size() ? Steps_->Steps[step].FirstToken : Steps_->Tokens.size();
        for (std::size_t t = 0; t < Steps_->Tokens.size(); ++t) {
            const views::TLZ77StepToken& token = Steps_->Tokens[t];
            const std::int32_t length = token.Length == 0 ? 1 : token.Length;
            for (std::int32_t p = token.Pos; p < token.Pos + length; ++p)
                Cells_[static_cast<std::size_t>(p)]->setBrush(t >= done ? QBrush(Qt::white)
                                                              : token.Length == 0
                                                                  ? kLiteralColour
                                                                  : MatchColour(token.Length));
        }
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
        const std::int32_t ahead = s.Searches.empty() ? 1 : s.Searches.front().Limit;
        Outline(s.Start, std::max(1, ahead), QPen(QColor(0xff, 0xa0, 0x40), 1, Qt::DashLine),
                Qt::NoBrush, 3);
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
            if (search.Length == 0) {
                text += QStringLiteral("候補なし");
            } else {
                text += QStringLiteral("一致長 %1、距離 %2 ( 元は位置 %3 )")
                            .arg(search.Length)
                            .arg(search.Distance)
                            .arg(search.Position - search.Distance);
                if (search.Length < 3) text += QStringLiteral(" — 3 バイト未満なので使わない");
                Outline(search.Position - search.Distance, search.Length,
                        QPen(colour, search.Kept ? 3 : 1.5), Qt::NoBrush, 4);
            }
            if (search.Kept)
                text += QStringLiteral(" ← 採用");
            else if (search.Length >= 3)
                text += QStringLiteral(" — より長くないので不採用");
        }
        text += QStringLiteral("\n  出力 : ");
        QStringList tokens;
        for (std::size_t t = s.FirstToken; t < s.FirstToken + s.TokenCount; ++t) {
            const views::TLZ77StepToken& token = Steps_->Tokens[t];
            tokens << (token.Length == 0 ? QStringLiteral("リテラル %1 ( %2 ビット )")
                                               .arg(Q(views::SymbolLabel(
                                                   Bytes_[static_cast<std::size_t>(token.Pos)])))
                                               .arg(token.Bits)
                                         : QStringLiteral("一致 ( 長さ %1、距離 %2、%3 ビット )")
                                               .arg(token.Length)
                                               .arg(token.Distance)
                                               .arg(token.Bits));
        }
        text += tokens.join(QStringLiteral(", "));
        text += QStringLiteral("\n  ここまでのトークン : %1 ビット").arg(Number(s.TotalBits));
        Text_->setText(text);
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
            Overlays_.erase(std::remove(Overlays_.begin(), Overlays_.end(), o), Overlays_.end());
            delete o;
        }
        HoverOverlays_.clear();
        if (item == nullptr || !item->data(kPositionKey).isValid()) return;
        const std::int32_t pos = item->data(kPositionKey).toInt();
        const std::size_t t = views::TokenAt(*Steps_, pos);
        QString text = QStringLiteral("位置 %1 : %2")
                           .arg(pos)
                           .arg(Q(views::SymbolLabel(Bytes_[static_cast<std::size_t>(pos)])));
        if (t < Steps_->Tokens.size()) {
            const views::TLZ77StepToken& token = Steps_->Tokens[t];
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
    QLabel* Details_;
    QLabel* Text_;
    TZoomView* View_;
    TStepBar* Bar_;
    std::vector<QGraphicsRectItem*> Cells_;
    std::vector<QGraphicsItem*> Overlays_;
    std::vector<QGraphicsItem*> HoverOverlays_;
};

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
    }
    return "";
}

} // namespace

// ---- TZoomView ------------------------------------------------------------------------------

TZoomView::TZoomView(QWidget* parent) : QGraphicsView(parent) {
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(true);
    setBackgroundBrush(Qt::white);
}

void TZoomView::ZoomBy(double factor) {
    const double zoom = Zoom() * factor;
    if (zoom < 0.05 || zoom > 20) return;
    scale(factor, factor);
}

double TZoomView::Zoom() const {
    return transform().m11();
}

void TZoomView::wheelEvent(QWheelEvent* event) {
    ZoomBy(event->angleDelta().y() > 0 ? 1.25 : 0.8);
    event->accept();
}

void TZoomView::mouseMoveEvent(QMouseEvent* event) {
    QGraphicsView::mouseMoveEvent(event);
    emit Hovered(itemAt(event->pos()));
}

void TZoomView::mousePressEvent(QMouseEvent* event) {
    PressedAt_ = event->pos();
    QGraphicsView::mousePressEvent(event);
}

void TZoomView::mouseReleaseEvent(QMouseEvent* event) {
    QGraphicsView::mouseReleaseEvent(event);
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
    Tabs_ = new QTabWidget(this);
    Tabs_->setObjectName(QStringLiteral("ViewTabs"));
    column->addWidget(Tabs_, 1);
    Details_ = new QLabel(this);
    Details_->setObjectName(QStringLiteral("Details"));
    Details_->setFont(Face(kFixedFace, 14));
    Details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Details_->setMinimumHeight(Details_->fontMetrics().height() + 6);
    column->addWidget(Details_);
}

TQtViewWindow::~TQtViewWindow() {
    Stop();
}

void TQtViewWindow::Follow(views::TViewedRun run, const std::string& path,
                           const views::TRunSettings& settings) {
    Run_ = run;
    Path_ = path;
    Settings_ = settings;
    HavePending_ = true;
    if (isVisible()) Start();
}

void TQtViewWindow::ShowViews() {
    show();
    raise();
    activateWindow();
}

void TQtViewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (HavePending_) Start();
}

void TQtViewWindow::closeEvent(QCloseEvent* event) {
    // The views being computed are not needed any more; the run stays followed for the next
    // opening.
    if (Busy()) HavePending_ = true;
    Stop();
    event->accept();
}

void TQtViewWindow::Stop() {
    if (!Worker_.joinable()) return;
    Flag_.Cancel();
    Worker_.join();
    Result_.reset();
}

void TQtViewWindow::Start() {
    Stop();
    HavePending_ = false;
    Flag_.Reset();
    WorkerDone_ = false;
    Error_.clear();
    Heading_->setText(
        QStringLiteral("%1 : %2 の図を計算しています…").arg(Q(views::RunName(Run_)), Q(Path_)));
    Worker_ = std::thread([this, run = Run_, path = Path_, settings = Settings_] {
        try {
            Result_ = std::make_unique<views::TRunViews>(
                views::MakeRunViews(run, path, settings, &Flag_));
        } catch (const ECancelled&) {
            Result_.reset();
        } catch (const Exception& e) {
            Error_ = e.Message();
        } catch (const std::bad_alloc&) {
            Error_ = EOutOfMemory().Message();
        }
        WorkerDone_ = true;
        QMetaObject::invokeMethod(
            this, [this] { Finish(); }, Qt::QueuedConnection);
    });
}

void TQtViewWindow::Finish() {
    if (!Worker_.joinable() || !WorkerDone_) return;
    Worker_.join();
    if (!Error_.empty()) {
        Heading_->setText(QStringLiteral("%1 : %2 の図は作れませんでした : %3")
                              .arg(Q(views::RunName(Run_)), Q(Path_), Q(Error_)));
        return;
    }
    if (!Result_) return; // stopped for a newer run
    Drawn_ = std::move(Result_);
    Draw();
}

void TQtViewWindow::WaitForViews() {
    while (Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TQtViewWindow::Draw() {
    while (Tabs_->count() > 0) {
        QWidget* page = Tabs_->widget(0);
        Tabs_->removeTab(0);
        delete page;
    }
    Details_->clear();
    const views::TRunViews& run = *Drawn_;
    setWindowTitle(QStringLiteral("図 - %1").arg(Q(views::RunName(run.Run))));
    QStringList stages;
    for (const views::TStageViews& s : run.Stages)
        stages << QStringLiteral("%1 ( %2 %3 バイト → %4 バイト )")
                      .arg(QString::fromUtf8(CoderName(s.Coder)), Q(s.InputName),
                           Number(s.InputBytes), Number(s.OutputBytes));
    Heading_->setText(
        QStringLiteral("%1 : %2\n%3")
            .arg(Q(views::RunName(run.Run)), Q(run.Path), stages.join(QStringLiteral("、 "))));
    const bool chained = run.Stages.size() > 1;
    for (const views::TStageViews& s : run.Stages) {
        const QString prefix = chained ? Q(s.InputName) + QStringLiteral(" : ") : QString();
        switch (s.Coder) {
        case views::TStageCoder::Huffman:
            if (s.Merges) {
                Tabs_->addTab(new TTreePage(views::LayoutForest(*s.Merges, s.Merges->Merges.size()),
                                            Details_, Tabs_),
                              prefix + QStringLiteral("ハフマン木"));
                Tabs_->addTab(new THuffmanStepPage(s.Merges, Details_, Tabs_),
                              prefix + QStringLiteral("ハフマン手順"));
            } else {
                Tabs_->addTab(MessagePage(Q(s.StepsMissing), Tabs_),
                              prefix + QStringLiteral("ハフマン手順"));
            }
            break;
        case views::TStageCoder::LZ77:
            if (s.Steps)
                Tabs_->addTab(new TLZ77StepPage(s.Steps, s.StepInput, Details_, Tabs_),
                              prefix + QStringLiteral("LZ77 手順"));
            else
                Tabs_->addTab(MessagePage(Q(s.StepsMissing), Tabs_),
                              prefix + QStringLiteral("LZ77 手順"));
            break;
        case views::TStageCoder::Blocks:
            Tabs_->addTab(MessagePage(QStringLiteral("ブロックの図"), Tabs_),
                          QStringLiteral("ブロック"));
            break;
        }
    }
}

// ---- the link to the main window ------------------------------------------------------------

namespace {

views::TRunSettings SettingsOf(TFrameForm& form) {
    views::TRunSettings s;
    if (form.Huffman() != nullptr) s.AllowStore = form.Huffman()->AllowStore();
    if (form.SlideDic() != nullptr) s.LZ77 = views::StepSettingsOf(*form.SlideDic());
    if (form.Compressor() != nullptr) s.BlockSize = form.Compressor()->BlockSize();
    return s;
}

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
        return false;
    }
    return false;
}

} // namespace

TQtViewWindow* AttachViewWindow(TQtFrameWindow& window) {
    auto* views = new TQtViewWindow(&window);
    auto* show = new QAction(QStringLiteral("図を表示"), &window);
    show->setObjectName(QStringLiteral("ShowViewsAction"));
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    show->setShortcutContext(Qt::WindowShortcut);
    window.addAction(show);
    QObject::connect(show, &QAction::triggered, views, [views] { views->ShowViews(); });

    // The panes' own menu, with the action below it.
    for (TPane p : {TPane::RichEdit1, TPane::RichEdit2}) {
        QPlainTextEdit* pane = window.Pane(p);
        pane->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(pane, &QWidget::customContextMenuRequested, pane,
                         [pane, show](const QPoint& at) {
                             std::unique_ptr<QMenu> menu(pane->createStandardContextMenu(at));
                             menu->addSeparator();
                             menu->addAction(show);
                             menu->exec(pane->viewport()->mapToGlobal(at));
                         });
    }

    QObject::connect(&window, &TQtFrameWindow::CommandFinished, views,
                     [&window, views](int command) {
                         views::TViewedRun run;
                         if (!window.Form().LastCommandSucceeded() ||
                             !RunOf(static_cast<TCommand>(command), run))
                             return;
                         views->Follow(run, window.OpenDialogFileName(), SettingsOf(window.Form()));
                     });
    return views;
}

} // namespace cps
