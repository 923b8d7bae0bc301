/*
 * Parses a property list into a tree of TPlistNode and writes the tree out again with sorted keys.
 * ReadValue and Write both recurse once per nesting level. Only elements, keys and text survive
 * the trip, so the original indentation and spelling of escapes are lost: &#38; comes back as
 * &amp;.
 */
#include "support/SortedPlist.h"

#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

/// One value of the property list.
struct TPlistNode {
    QString Element;
    QString Text; ///< a scalar's text
    // A dict's keys, each with its value in Items at the same place; a pair of a
    // key and a node would need the node complete here.
    std::vector<QString> Keys;
    std::vector<TPlistNode> Items; ///< a dict's values, an array's values
};

/// Reads the value whose start element the reader is at.
TPlistNode ReadValue(QXmlStreamReader& reader) {
    // Each branch leaves the reader at the value's own end element, which is what lets the
    // caller's readNextStartElement find the next sibling.
    TPlistNode node;
    node.Element = reader.name().toString();
    if (node.Element == u"dict") {
        while (reader.readNextStartElement()) {
            const QString key = reader.readElementText();
            // A key with no value after it is dropped before either list grows, so Keys and Items
            // stay equally long.
            if (!reader.readNextStartElement())
                break;
            node.Keys.push_back(key);
            node.Items.push_back(ReadValue(reader));
        }
    } else if (node.Element == u"array") {
        while (reader.readNextStartElement())
            node.Items.push_back(ReadValue(reader));
    } else {
        node.Text = reader.readElementText();
    }
    return node;
}

QByteArray Escaped(const QString& text) {
    QString escaped = text;
    // The ampersand must go first, or the one in "&lt;" would be escaped again to "&amp;lt;".
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    return escaped.toUtf8();
}

void Write(QByteArray& out, const TPlistNode& node, int depth) {
    const QByteArray indent(depth, '\t');
    const QByteArray element = node.Element.toUtf8();
    if (node.Element == u"dict" || node.Element == u"array") {
        if (node.Items.empty()) {
            out += indent + '<' + element + "/>\n";
            return;
        }
        out += indent + '<' + element + ">\n";
        // Sorts positions because keys and values are in separate lists: Tracks, Playlists gives
        // the order 1, 0. Arrays have no keys and keep their order; equal keys keep theirs too.
        std::vector<std::size_t> order(node.Items.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        if (!node.Keys.empty())
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return node.Keys[a] < node.Keys[b];
            });
        for (const std::size_t i : order) {
            if (!node.Keys.empty())
                out += QByteArray(depth + 1, '\t') + "<key>" + Escaped(node.Keys[i]) + "</key>\n";
            Write(out, node.Items[i], depth + 1);
        }
        out += indent + "</" + element + ">\n";
    } else if (node.Element == u"true" || node.Element == u"false") {
        out += indent + '<' + element + "/>\n";
    } else {
        out += indent + '<' + element + '>' + Escaped(node.Text) + "</" + element + ">\n";
    }
}

} // namespace

QByteArray ResaveWithSortedKeys(const QByteArray& plist) {
    QXmlStreamReader reader(plist);
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n";
    // Input without a plist element or a value inside it gives an empty plist.
    if (reader.readNextStartElement() && reader.name() == u"plist" && reader.readNextStartElement())
        Write(out, ReadValue(reader), 0);
    out += "</plist>\n";
    return out;
}
