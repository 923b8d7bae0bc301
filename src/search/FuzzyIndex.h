#pragma once

#include "search/SearchCriteria.h"
#include "search/SearchState.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

/// Memory for lists of a value per record that searches stop reading below the
/// records consumed: whole pages of their own, which the index hands back as the
/// grouping leaves them behind (see TFuzzyIndex::LetGoBelow).
namespace FuzzyPages {
std::size_t PageSize();
void* Map(std::size_t bytes);
void Unmap(void* pages, std::size_t bytes);
/// Hands back the whole pages among the first `bytes` after `pages` (itself a page
/// start), which read as zeros from then on (or, should the system refuse, keep
/// their values).
void Drop(void* pages, std::size_t bytes);

template <typename T> struct TAllocator {
    using value_type = T;
    TAllocator() = default;
    template <typename U> TAllocator(const TAllocator<U>&) {}
    T* allocate(std::size_t count) { return static_cast<T*>(Map(count * sizeof(T))); }
    void deallocate(T* values, std::size_t count) { Unmap(values, count * sizeof(T)); }
    /// New pages are zeros already: values made without one are left as they are,
    /// so that pages never written take no memory (a list that shrinks and grows
    /// again would keep its old values: none does).
    template <typename U> void construct(U* value) { ::new (static_cast<void*>(value)) U; }
    template <typename U, typename... TArgs> void construct(U* value, TArgs&&... args) {
        ::new (static_cast<void*>(value)) U(std::forward<TArgs>(args)...);
    }
    template <typename U> bool operator==(const TAllocator<U>&) const { return true; }
};
template <typename T> using TList = std::vector<T, TAllocator<T>>;
} // namespace FuzzyPages

/// Finds, for one record of a list, every later record that IsSameTag would call
/// its duplicate, without comparing it with all of them.
///
/// Each compared text is prepared once: its lower-cased text becomes an equality
/// class, and for a similarity threshold its letter pairs become tokens (the k-th
/// occurrence of a pair is a token of its own, so shared tokens count the pairs a
/// Dice score matches). With two or more text fields indexed, records are put in
/// blocks by the field with the fewest distinct texts (the artist, as a rule), with
/// three by that field and the next together (an artist's album): candidates are
/// the records of the blocks whose texts match the anchor's that share the anchor's
/// class or one of its rarest pair tokens (prefix filtering) in the remaining
/// field. Otherwise candidates come from the most selective of the anchor's
/// equality bucket, duration bucket or rare-token postings. Every candidate is then
/// checked with the full rule, using the same arithmetic as StringSimilarity.
class TFuzzyIndex {
public:
    /// Prepares the records of the list; the list must not change while the index
    /// is used, apart from records that have been consumed. With more than one of
    /// `threads`, the artist and album are prepared beside the name, and which
    /// blocks match each other is worked out on threads of its own while the
    /// blocks are filled.
    TFuzzyIndex(const TTrackList& list, const TSearchCriteria& criteria, unsigned threads = 1);
    // The block index points into the field indexes of this object.
    TFuzzyIndex(const TFuzzyIndex&) = delete;
    TFuzzyIndex& operator=(const TFuzzyIndex&) = delete;
    TFuzzyIndex(TFuzzyIndex&&) = delete;
    TFuzzyIndex& operator=(TFuzzyIndex&&) = delete;

    std::size_t Size() const { return alive_.size(); }
    /// The first record at or after index that has not been consumed; Size() when none.
    std::size_t NextAlive(std::size_t index);
    /// Takes the record out of IsAlive and NextAlive at once, and out of the searches
    /// at the next TidyConsumed: until then FindMatchesAhead may still list it.
    void Consume(std::size_t index);
    /// Takes the records consumed since the last call out of the searches' lists, on
    /// up to `threads` threads. No search may run meanwhile.
    void TidyConsumed(unsigned threads);

    /// Whether the record has not been consumed.
    bool IsAlive(std::size_t index) const { return nextAlive_[index] == index; }
    /// Hands back what the searches keep for each record before `first`, on the
    /// word of the caller that every one of them is consumed and tidied, and that
    /// no record before it is asked about again. No search may run meanwhile.
    void LetGoBelow(std::size_t first);

    /// Appends, in no particular order, every record after the anchor that has not
    /// been consumed and is a duplicate of it.
    void FindMatches(std::size_t anchor, std::vector<std::uint32_t>& matches);
    /// FindMatches for each of the anchors, as it would be at the last TidyConsumed,
    /// on up to `threads` threads at once, each list in falling order. A record consumed since is
    /// still listed: the caller drops it when the anchor's turn comes. Another thread may call
    /// Consume, IsAlive and NextAlive meanwhile, once the first call has returned.
    void FindMatchesAhead(const std::vector<std::uint32_t>& anchors,
                          std::vector<std::vector<std::uint32_t>>& matches, unsigned threads);

private:
    /// A value per record (see FuzzyPages): records before the batch being grouped are
    /// never read again, apart from the first page.
    using TRecordValues = FuzzyPages::TList<std::uint32_t>;

    /// Lists of records one after another in one buffer, each shedding its consumed
    /// records in place once they are half of it (see NoteConsumed); once they are
    /// a quarter of the buffer, all the lists close up and the pages left over are
    /// handed back (NoteGone), so that the index shrinks while the results grow.
    struct TRecordLists {
        std::vector<std::uint32_t> Start;  ///< list -> its first place (one extra at the end)
        std::vector<std::uint32_t> Length; ///< list -> how many it still holds
        std::vector<std::uint32_t> Dead;   ///< list -> records consumed since last cleared
        FuzzyPages::TList<std::uint32_t> Records;
        std::size_t Gone = 0; ///< places of consumed records since the lists closed up

        bool Empty() const { return Length.empty(); }
        std::span<const std::uint32_t> Of(std::uint32_t list) const {
            return {Records.data() + Start[list], Length[list]};
        }
        /// Makes `lists` lists: addLists(record, add) calls add(list) for each list
        /// the record belongs to, the same each time it is asked; a list holds its
        /// records in ascending order.
        template <typename TAddLists>
        void Build(std::size_t lists, std::size_t records, const TAddLists& addLists);
        /// Counts a consumed record of the list.
        void NoteConsumed(std::uint32_t list, const FuzzyPages::TList<std::uint8_t>& alive);
        /// Counts the places of records consumed, once all have been noted.
        void NoteGone(std::size_t places, const FuzzyPages::TList<std::uint8_t>& alive);
    };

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
        TRecordValues ClassOf;
        std::uint32_t ClassCount = 0;
        /// Per class, without blocks only: its records, ascending.
        TRecordLists Members;
        // Similar only, per distinct text:
        TRecordValues TextOf;                 ///< record -> distinct text
        std::vector<std::uint32_t> TextClass; ///< distinct text -> class
        std::vector<std::uint32_t>
            TokenStart;                    ///< distinct text -> first token (one extra at the end)
        std::vector<std::uint32_t> Tokens; ///< token ranks, rarest first within each text
        std::vector<std::uint32_t> PrefixOf; ///< distinct text -> number of tokens indexed
        /// Per token rank, without blocks only: the records whose indexed prefix holds
        /// it, by the token count of their text (then ascending), so that an anchor
        /// reads only the counts a match can have.
        TRecordLists Postings;
        /// Thresholds of 80 % and up, without blocks: the signatures of the distinct
        /// texts (see BuildSignatures), each above the text it signs, sorted; the
        /// records of each distinct text, ascending; the group counts a text of a
        /// given token count is split into (0: none, its matches are found through
        /// the postings).
        std::vector<std::uint64_t> Signatures;
        std::vector<std::uint32_t> RecordStart;
        std::vector<std::uint32_t> RecordsOfText;
        std::vector<std::uint32_t> GroupsForShortest;
        /// Per distinct text, with the signatures, and for a block's own field
        /// while the blocks that match are worked out: how many of its tokens fall
        /// in each of a few slots (none kept for a text of many tokens). And for
        /// every similarity, NeededShared for each total token count of two texts
        /// up to the most whose counts are compared.
        FuzzyPages::TList<std::uint8_t> SlotCounts;
        std::vector<std::uint32_t> NeededForTotal;
        std::uint32_t SignedCount = 0; ///< texts of more tokens have no signatures
        std::uint32_t AnchorCount = 0; ///< anchors of more tokens use the postings
        std::uint32_t TokenKinds = 0;  ///< token ranks run from 0 to this
    };

    /// Records grouped into blocks by one field (its equality class, or its distinct
    /// text for a similarity), and within each block indexed by a second field: a
    /// popular artist's tracks then need not all be looked at for each of them.
    struct TBlockIndex {
        TFieldIndex* BlockField = nullptr; ///< null: no blocks (fewer than two fields to index)
        TFieldIndex* SubField = nullptr;
        /// With three fields indexed, a block is one text (class) of the block field
        /// together with one of this field, an artist's album say, so that a search
        /// visits only the blocks that pass both; null with two fields.
        TFieldIndex* PairField = nullptr;
        TRecordValues BlockOf; ///< record -> block
        /// Pair blocks, ordered by their block field's unit: that unit and the pair
        /// field's unit of each block; the blocks of each block field unit, from
        /// BlocksOfUnit[unit] to BlocksOfUnit[unit + 1].
        std::vector<std::uint32_t> UnitOfBlock;
        std::vector<std::uint32_t> PairUnitOfBlock;
        std::vector<std::uint32_t> BlocksOfUnit;
        /// Pair blocks: the blocks that pass both fields against a block, from
        /// MatchingBlockStart[block] to MatchingBlockStart[block + 1]; empty when there
        /// would be too many to keep, and each search then works out its own.
        std::vector<std::uint32_t> MatchingBlockStart;
        std::vector<std::uint32_t> MatchingBlocks;
        /// Similarity block field: the distinct texts that match a distinct text (the
        /// text itself among them), from MatchingStart[text] to MatchingStart[text + 1];
        /// worked out for every text at once, by the first search.
        std::vector<std::uint32_t> MatchingStart;
        std::vector<std::uint32_t> MatchingTexts;
        bool MatchingKnown = false;
        /// Each block's entries, from EntriesOfBlock[block] to EntriesOfBlock[block +
        /// 1]: the key (the second field's class or token) and the record of each,
        /// by key, then record. Most keys of a block have one record: a key is
        /// looked for among the entries rather than kept once with a range of its
        /// own. A block cleared of consumed records closes up and fills its end with
        /// kNoKey keys, which sort after every other; once the entries of consumed
        /// records are a quarter of them all, every block closes up and the pages
        /// left over are handed back (CloseUpBlocks).
        FuzzyPages::TList<std::uint32_t> Keys;
        FuzzyPages::TList<std::uint32_t> Records;
        /// Per token entry, for a sub field threshold of 80 % and up (empty below):
        /// the token count of the record's text (low byte) and the key's place among
        /// its tokens (high byte), kUnknownPlace where too large for a byte; a first
        /// token shared bounds what two texts can share at all (see ScanBlockKey).
        /// Class entries hold 0.
        FuzzyPages::TList<std::uint16_t> Places;
        std::vector<std::uint32_t> EntriesOfBlock;
        std::size_t GoneEntries = 0; ///< entries of records consumed since
        /// Per block: the entries its keys listed at their last clearing less those
        /// of the records noted consumed since, and the entries of those records (once
        /// they are half, every key of the block is cleared of consumed records).
        std::vector<std::uint32_t> BlockEntries;
        std::vector<std::uint32_t> BlockDead;
        /// Per block, so that a block that cannot hold a match is passed over before
        /// any key is looked for: which key values it holds, hashed to kKeyBitWords
        /// words of bits; and per similarity field other than the block field, the
        /// fewest and most tokens of its texts in the block (low, high interleaved).
        std::vector<std::uint64_t> KeyBits;
        std::vector<std::uint32_t> CountRange[3];
    };
    static constexpr std::size_t kKeyBitWords = 4;
    static constexpr std::uint32_t kUnknownPlace = 0xFF;

    /// Where candidates for an anchor can come from: a field's buckets and
    /// postings, or the duration bucket.
    struct TSource {
        const TFieldIndex* Field = nullptr; ///< null: the duration bucket
        std::size_t Cost = 0;               ///< entries to scan
    };

    /// What one search for an anchor's matches writes: each thread has its own.
    struct TScratch {
        std::uint32_t Stamp = 0; ///< new for every search (NewStamp)
        /// Per record, once a candidate of the search: the low bits of Stamp above
        /// kHitsBits of how many sources (keys) gave it, in one short word.
        FuzzyPages::TList<std::uint16_t> Seen;
        std::vector<std::uint32_t> Candidates;
        std::vector<TSource> Sources;
        /// Per field and token rank: ShortStamp when the anchor's prefix holds the token.
        std::vector<std::uint16_t> AnchorStamp[3];
        /// Per distinct text of a signed field: ShortStamp once its records were visited.
        std::vector<std::uint16_t> TextSeen[3];
        /// Per distinct text of a similarity block field: Stamp once looked at, and
        /// then how many of the text's prefix tokens the one looked for shares.
        std::vector<std::uint32_t> TextStamp;
        std::vector<std::uint32_t> TextHits;
        std::vector<std::uint32_t> Signatures;
        std::vector<std::uint64_t> Hashes;
        std::vector<std::uint32_t> Filled;
        std::vector<std::uint32_t> KeyValues; ///< the anchor's key values in a block
        std::vector<std::uint32_t> Blocks;    ///< the blocks a search visits
        std::vector<std::uint32_t> Needed;    ///< shared tokens needed, by candidate count
        /// A search in blocks with a similarity sub field: the token count of the
        /// anchor's text and the fewest and most a match can have (Needed starts at
        /// the fewest).
        std::uint32_t AnchorCount = 0;
        std::uint32_t Low = 0;
        std::uint32_t High = 0;
    };

    /// A candidate's count of sources or keys in its Seen word: token keys count up
    /// to kMostTokenHits and stay there; kClassHits once found under its class.
    static constexpr std::uint32_t kHitsBits = 5;
    static constexpr std::uint32_t kHitsMask = (1u << kHitsBits) - 1;
    static constexpr std::uint32_t kClassHits = kHitsMask;
    static constexpr std::uint32_t kMostTokenHits = kHitsMask - 1;
    /// The Seen word of a record that the scratch's search has made a candidate, with
    /// no hits yet.
    /// The part of the stamp that AnchorStamp and TextSeen keep.
    static std::uint16_t ShortStamp(const TScratch& scratch) {
        return static_cast<std::uint16_t>(scratch.Stamp);
    }
    static std::uint32_t SeenMark(const TScratch& scratch) {
        return static_cast<std::uint16_t>(scratch.Stamp << kHitsBits);
    }
    /// Starts a new search in the scratch. When the part of the stamp kept in Seen
    /// comes round to 0 again, the records' marks are cleared, so that no old mark
    /// passes for a new one.
    static void NewStamp(TScratch& scratch);

    void BuildBlocks(unsigned threads);
    void BuildField(TFieldIndex& field, const TTrackList& list, bool compared, double threshold,
                    QString TNodeTagRec::*text);
    /// Numbers the letter pairs of each text, which BuildField leaves ascending in
    /// Tokens, as tokens ranked by rarity.
    static void BuildSimilarTokens(TFieldIndex& field);
    static void BuildPostings(TFieldIndex& field);
    static void BuildSignatures(TFieldIndex& field);
    /// Counts the tokens of each text in slots, so that the shared tokens of two
    /// texts are bounded without walking them.
    static void BuildSlotCounts(TFieldIndex& field);
    static void BuildBuckets(const TRecordValues& classOf, TRecordLists& members);
    /// Notes the consumed record in those of its lists that belong to the shard: a
    /// list is one shard's alone, so that shards can be tidied side by side.
    void NoteConsumedIn(std::uint32_t index, std::size_t shard, std::size_t shards);
    /// The entries the record is filed under in its block.
    std::uint32_t BlockEntriesOf(std::uint32_t index) const;
    void CloseUpBlocks();
    /// Moves the entries of live records from `from` up to `end` or the first kNoKey
    /// key, in order, to the places from `to` on; returns the place after the last.
    std::uint32_t KeepLiveEntries(std::uint32_t from, std::uint32_t end, std::uint32_t to);

    std::size_t FieldNo(const TFieldIndex& field) const {
        return static_cast<std::size_t>(&field - fields_);
    }
    /// The scratch of a worker, made on first use.
    TScratch& Scratch(std::size_t worker);
    /// Calls work(i, scratch) for every i below count, on up to `threads` threads.
    template <typename TWork>
    void RunOnThreads(std::size_t count, unsigned threads, const TWork& work);

    /// Starts a search for the anchor's matches: a new stamp, the anchor's rarest
    /// tokens marked with it.
    void BeginSearch(TScratch& scratch, std::uint32_t anchor) const;
    /// Whether the blocks that match each other are still to be worked out.
    bool NeedsPreparedBlocks() const;
    /// Works out, for every distinct text of a similarity block field, the texts that
    /// pass the field against it, then for every pair block the blocks that pass both
    /// of its fields, on up to `threads` threads.
    void PrepareBlocks(unsigned threads);
    void FindMatchingTexts(unsigned threads);
    void FindMatchingBlocks(unsigned threads);
    /// The units of the block field (its distinct texts for a similarity, its classes
    /// for an equality) that pass it against the unit; may point at `unit` itself.
    std::span<const std::uint32_t> MatchingUnits(const std::uint32_t& unit) const;
    /// Appends the pair blocks up to `last` that pass both fields against the block,
    /// whose pair unit's rarest tokens carry the scratch's stamp.
    void AppendMatchingBlocks(std::uint32_t block, const TScratch& scratch,
                              std::vector<std::uint32_t>& blocks,
                              std::uint32_t last = std::numeric_limits<std::uint32_t>::max()) const;
    /// Stamps the rarest tokens of a similarity field's text.
    void StampText(const TFieldIndex& field, std::uint32_t text, TScratch& scratch) const;
    /// FindMatches once the anchor's matching block texts are known; changes
    /// nothing but the scratch, so that searches can run side by side.
    void SearchMatches(std::uint32_t anchor, TScratch& scratch,
                       std::vector<std::uint32_t>& matches) const;
    void FindBlockMatches(std::uint32_t anchor, TScratch& scratch,
                          std::vector<std::uint32_t>& matches) const;
    /// Adds the live records after the anchor of the block's key, which is looked
    /// for from `from` on, to the scratch's candidates, counting in Hits the token
    /// keys each is found under (kClassKey once found under its class); returns
    /// where the next, larger key of the block can be looked for. A token key is
    /// the anchor's token at `place`; a record whose first token shared with the
    /// anchor shows that it cannot reach the threshold is passed over (no hits),
    /// with kPlaced (TBlockIndex::Places kept).
    template <bool kPlaced>
    const std::uint32_t* ScanBlockKey(std::uint32_t block, std::uint32_t key, std::uint32_t place,
                                      const std::uint32_t* from, std::uint32_t anchor,
                                      TScratch& scratch) const;
    /// Whether a record whose first token shared with the anchor is the anchor's
    /// token at `place` and the entry's (see TBlockIndex::Places) can still match.
    bool FirstSharedCanMatch(std::uint16_t entryPlace, std::uint32_t place,
                             TScratch& scratch) const;

    std::size_t SourceCost(const TFieldIndex& field, std::uint32_t anchor) const;
    /// Whether record b passes the field against the anchor a, whose rarest tokens
    /// carry the scratch's stamp.
    bool FieldMatches(const TFieldIndex& field, std::uint32_t a, std::uint32_t b,
                      const TScratch& scratch) const;
    /// The same for two distinct texts of a similarity field, textA the anchor's.
    bool TextsMatch(const TFieldIndex& field, std::uint32_t textA, std::uint32_t textB,
                    const TScratch& scratch) const;
    /// Whether record b is a duplicate of the anchor a; `proven` and `alsoProven` are
    /// fields that the caller has already seen pass.
    bool Matches(std::uint32_t a, std::uint32_t b, const TScratch& scratch,
                 const TFieldIndex* proven = nullptr,
                 const TFieldIndex* alsoProven = nullptr) const;
    /// Whether the two records have the same texts in every compared field (and the
    /// same duration, if compared): then they match each other, and any other record
    /// matches both or neither.
    bool ComparesAlike(std::uint32_t a, std::uint32_t b) const;
    /// Whether the durations differ by no more than the time tolerance.
    bool SameDuration(std::uint32_t a, std::uint32_t b) const;
    /// Calls visit for each duration bucket within the tolerance of the anchor's.
    template <typename TVisit>
    void ForEachDurationClass(std::uint32_t anchor, TVisit&& visit) const;
    /// Calls visit for each live record after the anchor in the source's lists
    /// (possibly more than once); whether every record visited passes the source's
    /// field (a record of a text that fails may be left out).
    template <typename TVisit>
    bool ScanSource(const TSource& source, std::uint32_t anchor, TScratch& scratch,
                    TVisit&& visit) const;
    template <typename TVisit>
    void ScanList(std::span<const std::uint32_t> records, std::uint32_t anchor,
                  TVisit& visit) const;
    /// Calls visit for each live record after the anchor in the postings of the
    /// token whose text has between low and high tokens.
    template <typename TVisit>
    void ScanPostings(const TFieldIndex& field, std::uint32_t token, std::uint32_t low,
                      std::uint32_t high, std::uint32_t anchor, TVisit& visit) const;
    /// Calls visit for the live records after the anchor whose text shares a
    /// signature with the anchor's and passes the field; false (having called nothing) when the
    /// anchor's signatures cannot vouch for every match, so that the postings must be read.
    template <typename TVisit>
    bool ScanSignatures(const TFieldIndex& field, std::uint32_t anchor, TScratch& scratch,
                        TVisit& visit) const;

    TFieldIndex fields_[3]; // in IsSameTag's order: artist, name, album
    bool sameTime_ = false;
    int timeTolerance_ = 0;
    std::unordered_map<int, std::uint32_t> durationClasses_; ///< duration -> its bucket
    FuzzyPages::TList<int> durations_;
    bool neverMatches_ = false;
    TRecordValues durationClassOf_;
    TRecordLists durationMembers_;

    /// What the searches take for live: a record consumed leaves it at TidyConsumed.
    FuzzyPages::TList<std::uint8_t> alive_;
    /// Path-compressed pointers to the next live record.
    FuzzyPages::TList<std::uint32_t> nextAlive_;
    std::vector<std::uint32_t> consumed_; ///< consumed since the last TidyConsumed
    std::size_t handedBackBelow_ = 0;     ///< see LetGoBelow
    TBlockIndex blocks_;
    /// The most group counts an anchor's signatures are made for.
    static constexpr std::size_t kMaxGroupCounts = 8;
    std::vector<TScratch> scratches_;
};
