/*
 * Decodes the served properties of one track dict and hands them out one by one, raising an error
 * only when a bad value is asked for. DecodeTrackProperties runs a TTrackDecoder over the dict: a
 * key sets the property for the value after it, and the value's end passes its text to Take,
 * TakeCut or Refuse. Those fill the text, number and date stores or record a reason. The getters
 * throw EAutomationError for a refused property, so one bad value does not spoil the others.
 * Decoding has to come before the getters.
 */
#include "library/TrackProperties.h"

#include "library/ITunesAutomation.h"
#include "library/PlistValues.h"

#include <climits>
#include <cstring>
#include <optional>

namespace {

QString PropertyName(TTrackProperty property) {
    // The enum's value is the index, so the names have to stand in the order of TTrackProperty.
    static const char* const names[] = {"Name",       "Artist",     "Album",        "Location",
                                        "Size",       "Total Time", "Bit Rate",     "Date Added",
                                        "Play Count", "Rating",     "Artwork Count"};
    return QString::fromLatin1(names[static_cast<size_t>(property)]);
}

unsigned BitOf(TTrackProperty property) {
    // refused_ is a quint16, so its bits suffice for enum values up to 15.
    return 1u << static_cast<unsigned>(property);
}

/// The slot of a text property, or of a number property among the numbers.
size_t SlotOf(TTrackProperty property) {
    // Texts and numbers live in separate arrays, so Name and Size can both have slot 0. DateAdded
    // has no slot: Take puts it in dateAddedDays_ without asking for one.
    switch (property) {
    case TTrackProperty::Name:
    case TTrackProperty::Size:
        return 0;
    case TTrackProperty::Artist:
    case TTrackProperty::TotalTime:
        return 1;
    case TTrackProperty::Album:
    case TTrackProperty::BitRate:
        return 2;
    case TTrackProperty::Location:
    case TTrackProperty::PlayCount:
        return 3;
    case TTrackProperty::Rating:
        return 4;
    case TTrackProperty::ArtworkCount:
        return 5;
    default:
        return 0;
    }
}

bool IsText(TTrackProperty property) {
    // This picks the array a slot belongs to and whether an overlong value is cut or refused, so
    // it has to agree with SlotOf.
    return property == TTrackProperty::Name || property == TTrackProperty::Artist ||
           property == TTrackProperty::Album || property == TTrackProperty::Location;
}

QString Utf8Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// The property a track key names, when the server serves it.
std::optional<TTrackProperty> PropertyOfKey(std::string_view key) {
    // Keys outside this list give nothing, and the decoder then skips their values.
    switch (TrackKeyOf(key)) {
    case TTrackKey::Name:
        return TTrackProperty::Name;
    case TTrackKey::Artist:
        return TTrackProperty::Artist;
    case TTrackKey::Album:
        return TTrackProperty::Album;
    case TTrackKey::Location:
        return TTrackProperty::Location;
    case TTrackKey::Size:
        return TTrackProperty::Size;
    case TTrackKey::TotalTime:
        return TTrackProperty::TotalTime;
    case TTrackKey::BitRate:
        return TTrackProperty::BitRate;
    case TTrackKey::DateAdded:
        return TTrackProperty::DateAdded;
    case TTrackKey::PlayCount:
        return TTrackProperty::PlayCount;
    case TTrackKey::Rating:
        return TTrackProperty::Rating;
    case TTrackKey::ArtworkCount:
        return TTrackProperty::ArtworkCount;
    default:
        return std::nullopt;
    }
}

/// Decodes one track dict with expat: the keys and values one level inside it.
class TTrackDecoder {
public:
    explicit TTrackDecoder(TTrackProperties& properties) : properties_(properties) {}

    // Values are handed over as their elements end, so on false the properties may already hold
    // what came before the error. A refused value does not make the result false.
    bool Decode(std::string_view bytes) {
        const TExpatParser parser = MakePlistParser("UTF-8");
        if (!parser)
            return false;
        // Has to outlive the parse, because the view FilterXmlText returns may point into it.
        std::string filtered;
        const std::string_view dict = FilterXmlText(bytes, filtered);
        XML_SetUserData(parser.get(), this);
        XML_SetElementHandler(parser.get(), &TTrackDecoder::OnStart, &TTrackDecoder::OnEnd);
        XML_SetCharacterDataHandler(parser.get(), &TTrackDecoder::OnText);
        return XML_Parse(parser.get(), dict.data(), static_cast<int>(dict.size()), 1) ==
               XML_STATUS_OK;
    }

private:
    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char**) {
        static_cast<TTrackDecoder*>(data)->Start(name);
    }
    static void XMLCALL OnEnd(void* data, const XML_Char*) {
        static_cast<TTrackDecoder*>(data)->End();
    }
    static void XMLCALL OnText(void* data, const XML_Char* text, int length) {
        auto* self = static_cast<TTrackDecoder*>(data);
        if (!self->capturing_)
            return;
        const auto size = static_cast<size_t>(length);
        // text_ never grows past the limit, so the subtraction below cannot wrap. If 10 bytes are
        // free and 15 arrive, 10 are kept; a value of exactly the limit is not too long.
        if (self->text_.size() + size > MaxPlistValueBytes) {
            // A text is kept up to the limit.
            if (!self->inKey_)
                self->text_.append(text, MaxPlistValueBytes - self->text_.size());
            self->tooLong_ = true;
            // Later pieces of the same element are ignored from here on.
            self->capturing_ = false;
            return;
        }
        self->text_.append(text, size);
    }

    void Start(const char* name) {
        ++depth_;
        if (depth_ > 2) {
            // Markup inside a wanted value is the wrong type for it.
            if (wanted_)
                holdsMarkup_ = true;
            // Capturing stays off until the next element at depth 2, so text after the inner
            // markup is not taken either.
            capturing_ = false;
            return;
        }
        if (depth_ != 2)
            return;
        // What is kept per element starts anew, but property_ stays, since the key that set it
        // closed before this value opened.
        text_.clear();
        tooLong_ = false;
        holdsMarkup_ = false;
        inKey_ = std::strcmp(name, "key") == 0;
        // A dict is no value: what it holds is not the track's.
        wanted_ = !inKey_ && property_ && std::strcmp(name, "dict") != 0;
        capturing_ = inKey_ || wanted_;
    }

    void End() {
        // Compared before the drop: 2 means that a key or value of the track's own dict has
        // closed.
        if (depth_-- != 2)
            return;
        capturing_ = false;
        if (inKey_) {
            // An overlong key leaves only its first pieces in text_, which could spell a served
            // name, so it is not looked up. With no property set, the value after it is skipped.
            property_ = tooLong_ ? std::nullopt : PropertyOfKey(text_);
            return;
        }
        if (!wanted_)
            return;
        wanted_ = false;
        // Markup is checked first because the captured text is then incomplete, whatever its
        // length.
        if (holdsMarkup_) {
            properties_.Refuse(*property_,
                               QStringLiteral("The track's %1 holds markup, not a value")
                                   .arg(PropertyName(*property_)));
        } else if (tooLong_ && IsText(*property_)) {
            // A shortened text is still of use, but a shortened number or date would be a
            // different one, so those are refused below.
            properties_.TakeCut(*property_, text_);
        } else if (tooLong_) {
            properties_.Refuse(*property_, QStringLiteral("The track's %1 is longer than %2 bytes")
                                               .arg(PropertyName(*property_))
                                               .arg(MaxPlistValueBytes));
        } else {
            properties_.Take(*property_, text_);
        }
    }

    TTrackProperties& properties_;
    int depth_ = 0;
    bool capturing_ = false;
    bool inKey_ = false;
    /// The open value is one of a served property.
    bool wanted_ = false;
    bool holdsMarkup_ = false;
    bool tooLong_ = false;
    /// The property the last key named.
    std::optional<TTrackProperty> property_;
    std::string text_;
};

} // namespace

void TTrackProperties::ThrowIfRefused(TTrackProperty property) const {
    // Refuse sets the bit and adds the reason together, so a set bit has its text in reasons_. A
    // clear bit spares the search.
    if ((refused_ & BitOf(property)) == 0)
        return;
    for (const auto& [refused, why] : reasons_) {
        if (refused == property)
            throw EAutomationError(why);
    }
}

QString TTrackProperties::Text(TTrackProperty property) const {
    ThrowIfRefused(property);
    // A text property the dict lacks gives an empty string, not an error.
    return Utf8Text(texts_[SlotOf(property)]);
}

qint64 TTrackProperties::Integer(TTrackProperty property) const {
    ThrowIfRefused(property);
    return numbers_[SlotOf(property)];
}

// Size does not belong here: Take parses it into 64 bits, and the cast could change a large one.
int TTrackProperties::Integer32(TTrackProperty property) const {
    // Taken only when it fits 32 bits.
    return static_cast<int>(Integer(property));
}

double TTrackProperties::DateAddedDays() const {
    ThrowIfRefused(TTrackProperty::DateAdded);
    return dateAddedDays_;
}

// A later good value does not lift a refusal: with a rating of abc and then 80, Take stores 80 but
// the getters still throw.
void TTrackProperties::Refuse(TTrackProperty property, const QString& why) {
    // The first reason stands: the search's reading path stops at the first.
    if ((refused_ & BitOf(property)) != 0)
        return;
    refused_ = static_cast<quint16>(refused_ | BitOf(property));
    reasons_.emplace_back(property, why);
}

void TTrackProperties::Take(TTrackProperty property, std::string_view text) {
    text = TrimControl(text);
    // Text that trims to nothing leaves the property as it was, with no refusal.
    if (text.empty())
        return;
    const auto notANumber = [&] {
        Refuse(property, QStringLiteral("The track's %1 \"%2\" is not a whole number in range")
                             .arg(PropertyName(property), Utf8Text(text)));
    };
    if (IsText(property)) {
        texts_[SlotOf(property)].assign(text);
    } else if (property == TTrackProperty::DateAdded) {
        if (!ParsePlistDate(text, dateAddedDays_)) {
            Refuse(
                property,
                QStringLiteral("The track's Date Added \"%1\" is not a date").arg(Utf8Text(text)));
        }
    } else if (property == TTrackProperty::Size) {
        // The target's type sets the range: 5000000000 fits the qint64 used for Size but is
        // refused for Play Count, which goes through an int.
        if (!ParsePlistDecimal(text, numbers_[SlotOf(property)]))
            notANumber();
    } else {
        // Parsed into a local first, so the stored number changes only on success.
        int value = 0;
        if (ParsePlistDecimal(text, value))
            numbers_[SlotOf(property)] = value;
        else
            notANumber();
    }
}

void TTrackProperties::TakeCut(TTrackProperty property, std::string_view text) {
    ++cutValues_;
    // The front part of a location would name another place, so nothing is kept, not even the
    // value of an earlier key. It is not refused either: Text gives an empty string.
    if (property == TTrackProperty::Location) {
        texts_[SlotOf(property)].clear();
        return;
    }
    // The cut must not leave half a character: drop a last UTF-8 sequence that lacks
    // some of its bytes.
    std::size_t lead = text.size();
    // Steps back over the trailing continuation bytes, four at most, so that lead - 1 is the index
    // of the byte before them, which opens the last character.
    while (lead > 0 && text.size() - lead < 4 &&
           (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead > 0) {
        const auto first = static_cast<unsigned char>(text[lead - 1]);
        // The first byte tells the sequence's length. If the text ends in E2 82, E2 calls for 3
        // bytes and only 2 are there, so both go; with E2 82 AC all 3 are there and stay.
        const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (text.size() - (lead - 1) < length)
            text = text.substr(0, lead - 1);
    }
    // From here the shortened text is trimmed and stored like an uncut one.
    Take(property, text);
}

bool DecodeTrackProperties(std::string_view dict, TTrackProperties& properties) {
    // The decoder lives for one dict, so no key or depth carries over to the next.
    return TTrackDecoder(properties).Decode(dict);
}
