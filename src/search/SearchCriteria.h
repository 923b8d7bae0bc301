#pragma once

/// The widest time tolerance the search offers, in seconds.
inline constexpr int kMaxTimeTolerance = 10;

/// What makes two tracks duplicates. A snapshot of the search dialog, taken at the
/// start of every search run and left unchanged until the next one.
struct TSearchCriteria {
    bool CompareArtist = false;
    bool CompareName = false;
    bool CompareAlbum = false;
    bool SameTime = false;          ///< durations must be equal
    bool IgnoreDeadTracks = false;  ///< tracks whose file is missing are left out
    bool EmptyFieldsDiffer = false; ///< a track with an empty compared text is left out
    double ArtistThreshold = 0.0;   ///< 1.0 asks for equality apart from case
    double NameThreshold = 0.0;
    double AlbumThreshold = 0.0;
    /// With SameTime: durations may differ by up to this many seconds (0 to 10).
    int TimeTolerance = 0;
    /// Names and artists are compared without their version notes and featured artists.
    bool IgnoreVersionNotes = false;
};

/// The search dialog's controls as the snapshot reads them, in the order it reads them.
class ICriteriaSource {
public:
    virtual ~ICriteriaSource() = default;
    virtual bool cmpTitleChecked() const = 0;
    virtual bool cmpArtistChecked() const = 0;
    virtual bool cmpAlbumChecked() const = 0;
    virtual bool cmpLengthChecked() const = 0;
    virtual bool IgnoreDTrackChecked() const = 0;
    /// The number written in a spin edit; text that is not an integer reads as 10.
    virtual int titleEditValue() const = 0;
    virtual int artistEditValue() const = 0;
    virtual int albumEditValue() const = 0;
    virtual bool difEmptyChecked() const = 0;
    /// The "± N s" beside "Same Time"; a source without it asks for equal durations.
    virtual int timeToleranceValue() const { return 0; }
    /// "Ignore version notes in titles".
    virtual bool IgnoreVersionNotesChecked() const { return false; }
};

/// Copies the dialog into a criteria object, each threshold being its spin edit's
/// value / 100 whether or not the field is compared, the time tolerance pulled into
/// 0 to 10 seconds.
TSearchCriteria TakeCriteriaSnapshot(const ICriteriaSource& source);

/// The dialog's defaults: name and artist compared at 100 %, album off (100), same
/// time off, dead tracks kept, empty fields not special.
class TDefaultCriteriaSource : public ICriteriaSource {
public:
    bool CompareName = true;
    bool CompareArtist = true;
    bool CompareAlbum = false;
    bool SameTime = false;
    bool IgnoreDeadTracks = false;
    int NamePercent = 100;
    int ArtistPercent = 100;
    int AlbumPercent = 100;
    bool EmptyFieldsDiffer = false;
    int TimeTolerance = 0;
    bool IgnoreVersionNotes = false;

    bool cmpTitleChecked() const override { return CompareName; }
    bool cmpArtistChecked() const override { return CompareArtist; }
    bool cmpAlbumChecked() const override { return CompareAlbum; }
    bool cmpLengthChecked() const override { return SameTime; }
    bool IgnoreDTrackChecked() const override { return IgnoreDeadTracks; }
    int titleEditValue() const override { return NamePercent; }
    int artistEditValue() const override { return ArtistPercent; }
    int albumEditValue() const override { return AlbumPercent; }
    bool difEmptyChecked() const override { return EmptyFieldsDiffer; }
    int timeToleranceValue() const override { return TimeTolerance; }
    bool IgnoreVersionNotesChecked() const override { return IgnoreVersionNotes; }
};
