#pragma once

#include "search/SearchCriteria.h"
#include "search/SearchState.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/// Finds, for one record of a list, every later record that IsSameTag would call
/// its duplicate, without comparing it with all of them.
///
/// Each compared text is prepared once: its lower-cased text becomes an equality
/// class, and for a similarity threshold its letter pairs become tokens (the k-th
/// occurrence of a pair is a token of its own, so shared tokens count the pairs a
/// Dice score matches). With two or more text fields indexed, records are put in
/// blocks by the field with the fewest distinct texts (the artist, as a rule):
/// candidates are the records of the blocks whose text matches the anchor's that
/// share the anchor's class or one of its rarest pair tokens (prefix filtering) in
/// a second field. Otherwise candidates come from the most selective of the
/// anchor's equality bucket, duration bucket or rare-token postings. Every
/// candidate is then checked with the full rule, using the same arithmetic as
/// StringSimilarity.
class TFuzzyIndex {
public:
    /// Prepares the records of the list; the list must not change while the index
    /// is used, apart from records that have been consumed.
    TFuzzyIndex(const TTrackList& list, const TSearchCriteria& criteria);
    // The block index points into the field indexes of this object.
    TFuzzyIndex(const TFuzzyIndex&) = delete;
    TFuzzyIndex& operator=(const TFuzzyIndex&) = delete;
    TFuzzyIndex(TFuzzyIndex&&) = delete;
    TFuzzyIndex& operator=(TFuzzyIndex&&) = delete;

    std::size_t Size() const { return alive_.size(); }
    /// The first record at or after index that has not been consumed; Size() when none.
    std::size_t NextAlive(std::size_t index);
    /// Takes the record out of every later search.
    void Consume(std::size_t index);

    /// Appends, in no particular order, every record after the anchor that has not
    /// been consumed and is a duplicate of it.
    void FindMatches(std::size_t anchor, std::vector<std::uint32_t>& matches);

private:
    enum class TFieldRule {
        Ignored, ///< not compared
        Always,  ///< similarity threshold of 0 or less: every pair passes
        Never,   ///< threshold above 1.0 (or not a number): no pair passes
        Equal,   ///< threshold 1.0: the full texts equal apart from case
        Similar  ///< threshold between 0 and 1: word-character similarity
    };

    struct TFieldIndex {
        TFieldRule Rule = TFieldRule::Ignored;
        double Threshold = 0.0;
        /// Per record: its class of equal lower-cased (Similar: word-character) text.
        std::vector<std::uint32_t> ClassOf;
        std::uint32_t ClassCount = 0;
        /// Per class, without blocks only: the records that are neither consumed
        /// nor passed, ascending.
        std::vector<std::vector<std::uint32_t>> Members;
        // Similar only, per distinct text:
        std::vector<std::uint32_t> TextOf;    ///< record -> distinct text
        std::vector<std::uint32_t> TextClass; ///< distinct text -> class
        std::vector<std::uint32_t>
            TokenStart;                    ///< distinct text -> first token (one extra at the end)
        std::vector<std::uint32_t> Tokens; ///< token ranks, rarest first within each text
        std::vector<std::uint32_t> PrefixOf; ///< distinct text -> number of tokens indexed
        /// Per token rank, without blocks only: the records whose indexed prefix holds
        /// it, by the token count of their text (then ascending), so that an anchor
        /// reads only the counts a match can have.
        std::vector<std::vector<std::uint32_t>> Postings;
        /// Per token rank: records of its postings consumed since they were last
        /// cleared of consumed records.
        std::vector<std::uint32_t> PostingsDead;
        /// Thresholds of 80 % and up, without blocks: the signatures of the distinct
        /// texts (see BuildSignatures), sorted, with the text of each; the records
        /// of each distinct text, ascending; the group counts a text of a given
        /// token count is split into (0: none, its matches are found through the
        /// postings).
        std::vector<std::uint64_t> Signatures;
        std::vector<std::uint32_t> SignatureText;
        std::vector<std::uint32_t> RecordStart;
        std::vector<std::uint32_t> RecordsOfText;
        std::vector<std::uint32_t> GroupsForShortest;
        std::uint32_t SignedCount = 0;       ///< texts of more tokens have no signatures
        std::uint32_t AnchorCount = 0;       ///< anchors of more tokens use the postings
        std::vector<std::uint32_t> TextSeen; ///< per distinct text: stamp_ once visited
        /// Per token rank: the stamp of the anchor whose prefix holds it.
        std::vector<std::uint32_t> AnchorStamp;
    };

    /// Records grouped into blocks by one field (its equality class, or its distinct
    /// text for a similarity), and within each block indexed by a second field: a
    /// popular artist's tracks then need not all be looked at for each of them.
    struct TBlockIndex {
        TFieldIndex* BlockField = nullptr; ///< null: no blocks (fewer than two fields to index)
        TFieldIndex* SubField = nullptr;
        std::vector<std::uint32_t> BlockOf; ///< record -> block
        /// Similarity block field: class -> its distinct texts, and token -> the
        /// distinct texts whose indexed prefix holds it.
        std::vector<std::vector<std::uint32_t>> TextsOfClass;
        std::vector<std::vector<std::uint32_t>> TextPostings;
        /// Similarity block field: the distinct texts that match a distinct text,
        /// worked out the first time a record with that text is an anchor.
        std::vector<std::vector<std::uint32_t>> MatchingTexts;
        std::vector<std::uint8_t> MatchingKnown;
        /// Sorted keys (block, second field's class or token) and their records; the
        /// live part of each list shrinks as records are consumed or passed.
        std::vector<std::uint64_t> Keys;
        std::vector<std::uint32_t> KeysOfBlock; ///< block -> its first key (one extra at the end)
        std::vector<std::uint32_t> Start;
        std::vector<std::uint32_t> Length;
        std::vector<std::uint32_t> Records;
    };

    void BuildBlocks();
    void FindBlockMatches(std::uint32_t anchor, std::vector<std::uint32_t>& matches);
    /// Checks the live records of the key, which is looked for from `from` on within
    /// its block; returns where the next, larger key of the block can be looked for.
    std::vector<std::uint64_t>::const_iterator
    ScanBlockKey(std::uint64_t key, std::vector<std::uint64_t>::const_iterator from,
                 std::uint32_t anchor, std::vector<std::uint32_t>& matches);

    void BuildField(TFieldIndex& field, const TTrackList& list, bool compared, double threshold,
                    QString TNodeTagRec::*text);
    void BuildSimilarTokens(TFieldIndex& field, const std::vector<QString>& wordTexts);
    static void BuildPostings(TFieldIndex& field);
    static void BuildSignatures(TFieldIndex& field);
    /// Calls visit for the live records after the anchor whose text shares a
    /// signature with the anchor's; false (having called nothing) when the anchor's
    /// signatures cannot vouch for every match, so that the postings must be read.
    template <typename TVisit>
    bool ScanSignatures(TFieldIndex& field, std::uint32_t anchor, TVisit& visit);
    static void BuildBuckets(std::vector<std::uint32_t>& classOf,
                             std::vector<std::vector<std::uint32_t>>& members);

    /// Where candidates for an anchor can come from: a field's buckets and
    /// postings, or the duration bucket.
    struct TSource {
        TFieldIndex* Field = nullptr; ///< null: the duration bucket
        std::size_t Cost = 0;         ///< entries to scan
    };

    std::size_t SourceCost(const TFieldIndex& field, std::uint32_t anchor) const;
    /// Whether record b passes the field against the anchor a, whose rarest tokens
    /// carry the current stamp.
    bool FieldMatches(const TFieldIndex& field, std::uint32_t a, std::uint32_t b) const;
    /// The same for two distinct texts of a similarity field, textA the anchor's.
    bool TextsMatch(const TFieldIndex& field, std::uint32_t textA, std::uint32_t textB) const;
    /// Whether record b is a duplicate of the anchor a; `proven` is a field that the
    /// caller has already seen pass.
    bool Matches(std::uint32_t a, std::uint32_t b, const TFieldIndex* proven = nullptr) const;
    /// Calls visit for each live record after the anchor in the source's lists
    /// (possibly more than once), dropping the others from the lists for good.
    template <typename TVisit>
    void ScanSource(const TSource& source, std::uint32_t anchor, TVisit&& visit);
    template <typename TVisit>
    void ScanList(std::vector<std::uint32_t>& records, std::uint32_t anchor, TVisit& visit);
    /// Calls visit for each live record after the anchor in the postings of the
    /// token whose text has between low and high tokens.
    template <typename TVisit>
    void ScanPostings(const TFieldIndex& field, std::uint32_t token, std::uint32_t low,
                      std::uint32_t high, std::uint32_t anchor, TVisit& visit);

    TFieldIndex fields_[3]; // in IsSameTag's order: artist, name, album
    bool sameTime_ = false;
    bool neverMatches_ = false;
    std::vector<std::uint32_t> durationClassOf_;
    std::vector<std::vector<std::uint32_t>> durationMembers_;

    std::vector<std::uint8_t> alive_;
    std::vector<std::uint32_t> nextAlive_; ///< path-compressed pointers to the next live record
    std::uint32_t stamp_ = 0;              ///< anchor + 1 while its matches are sought
    std::vector<std::uint32_t> seenStamp_; ///< stamp_ once a record is a candidate for it
    std::vector<std::uint32_t> hits_;      ///< how many sources gave the candidate so far
    std::vector<std::uint32_t> candidates_;
    std::vector<TSource> sources_;
    TBlockIndex blocks_;
    std::vector<std::uint32_t> textStamp_; ///< per distinct block text: stamp_ once looked at
    /// The most group counts an anchor's signatures are made for.
    static constexpr std::size_t kMaxGroupCounts = 8;
    std::vector<std::uint64_t> signatures_;
    std::vector<std::uint64_t> hashes_;
    std::vector<std::uint32_t> filled_;
};
