#pragma once

#include <QSharedData>
#include <QString>

#include <string>

/// A text that many records hold alike, such as a track's kind or its duration shown
/// as text: one pointer where a QString takes three, and copies share the one text.
/// It reads as a QString.
class TSharedText {
public:
    TSharedText() = default;
    /// From a text of its own; records share it by copying this.
    TSharedText(const QString& text) : d_(text.isNull() ? nullptr : new TNode(text)) {}

    const QString& Text() const { return d_ ? d_->Text : NullText(); }
    operator QString() const { return Text(); }
    bool isNull() const { return !d_; }
    bool isEmpty() const { return Text().isEmpty(); }
    std::string toStdString() const { return Text().toStdString(); }

    friend bool operator==(const TSharedText& a, const TSharedText& b) {
        return a.d_ == b.d_ || a.Text() == b.Text();
    }
    template <typename TOther> friend bool operator==(const TSharedText& a, const TOther& b) {
        return a.Text() == b;
    }

private:
    struct TNode : QSharedData {
        explicit TNode(const QString& text) : Text(text) {}
        const QString Text;
    };
    static const QString& NullText() {
        static const QString null;
        return null;
    }

    QExplicitlySharedDataPointer<TNode> d_;
};
