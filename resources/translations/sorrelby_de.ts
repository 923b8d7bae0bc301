<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>TAtomicRewrite</name>
    <message>
        <source>cannot write %1: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>cannot create a file in %1: %2</source>
        <translation>in %1 kann keine Datei angelegt werden: %2</translation>
    </message>
    <message>
        <source>cannot give %1 its owner: %2</source>
        <translation>%1 kann sein Eigentümer nicht gegeben werden: %2</translation>
    </message>
    <message>
        <source>cannot read back %1: %2</source>
        <translation>%1 kann nicht zurückgelesen werden: %2</translation>
    </message>
    <message>
        <source>cannot replace %1: %2</source>
        <translation>%1 kann nicht ersetzt werden: %2</translation>
    </message>
    <message>
        <source>it was changed or removed by another program since it was loaded; open the library again</source>
        <translation>sie wurde seit dem Laden von einem anderen Programm geändert oder entfernt; öffnen Sie die Mediathek erneut</translation>
    </message>
    <message>
        <source>no backup can be kept at %1: it is not a file</source>
        <translation>unter %1 kann keine Sicherung angelegt werden: das ist keine Datei</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>%1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>cannot lock %1: %2</source>
        <translation>%1 kann nicht gesperrt werden: %2</translation>
    </message>
    <message>
        <source>another program is changing %1; try again when it is done</source>
        <translation>ein anderes Programm ändert %1; versuchen Sie es erneut, wenn es fertig ist</translation>
    </message>
</context>
<context>
    <name>TCarryOver</name>
    <message>
        <source>every copy was marked, so none is kept</source>
        <translation>alle Kopien waren markiert, also wird keine behalten</translation>
    </message>
    <message>
        <source>more than one copy is kept</source>
        <translation>mehr als eine Kopie wird behalten</translation>
    </message>
    <message>
        <source>the kept copy was not read from the library file</source>
        <translation>die behaltene Kopie wurde nicht aus der Mediathekdatei gelesen</translation>
    </message>
    <message>
        <source>an entry of the group is written in a form that cannot be changed safely</source>
        <translation>ein Eintrag der Gruppe ist in einer Form geschrieben, die sich nicht sicher ändern lässt</translation>
    </message>
</context>
<context>
    <name>TDeletionJob</name>
    <message>
        <source>its location is not an absolute path</source>
        <translation>ihr Ort ist kein absoluter Pfad</translation>
    </message>
    <message>
        <source>its location has &quot;..&quot; in it</source>
        <translation>ihr Ort enthält „..“</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>sie ist ein Ordner</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>sie ist keine reguläre Datei</translation>
    </message>
    <message>
        <source>No connection to the media player</source>
        <translation>Keine Verbindung zum Mediaplayer</translation>
    </message>
    <message>
        <source>The library&apos;s tracks cannot be reached</source>
        <translation>Die Titel der Mediathek sind nicht erreichbar</translation>
    </message>
    <message>
        <source>The object found for &quot;%1&quot; is not a track</source>
        <translation>Das für „%1“ gefundene Objekt ist kein Titel</translation>
    </message>
    <message>
        <source>its entry in the library file is not known; search again</source>
        <translation>sein Eintrag in der Mediathekdatei ist nicht bekannt; suchen Sie erneut</translation>
    </message>
    <message>
        <source>it was no longer in the library</source>
        <translation>er war nicht mehr in der Mediathek</translation>
    </message>
    <message>
        <source>its entry in the library file is no longer the track found; search again</source>
        <translation>sein Eintrag in der Mediathekdatei ist nicht mehr der gefundene Titel; suchen Sie erneut</translation>
    </message>
    <message>
        <source>it cannot be told whether a track that stays in the library uses the same file (%1)</source>
        <translation>es lässt sich nicht feststellen, ob ein Titel, der in der Mediathek bleibt, dieselbe Datei verwendet (%1)</translation>
    </message>
    <message>
        <source>a track that stays in the library uses the same file</source>
        <translation>ein Titel, der in der Mediathek bleibt, verwendet dieselbe Datei</translation>
    </message>
    <message>
        <source>the library&apos;s tracks cannot be reached</source>
        <translation>die Titel der Mediathek sind nicht erreichbar</translation>
    </message>
    <message>
        <source>&quot;%1&quot; by &quot;%2&quot; (%3) stays in the library: %4</source>
        <translation>„%1“ von „%2“ (%3) bleibt in der Mediathek: %4</translation>
    </message>
    <message>
        <source>the file of &quot;%1&quot; by &quot;%2&quot; (%3) stays: %4</source>
        <translation>die Datei von „%1“ von „%2“ (%3) bleibt: %4</translation>
    </message>
    <message>
        <source>something else stands at its place now</source>
        <translation>an ihrer Stelle steht jetzt etwas anderes</translation>
    </message>
    <message>
        <source>it is no longer in the trash</source>
        <translation>sie ist nicht mehr im Papierkorb</translation>
    </message>
    <message>
        <source>its folder is gone</source>
        <translation>ihr Ordner ist nicht mehr da</translation>
    </message>
    <message>
        <source>no such way of deleting a file</source>
        <translation>diese Art, eine Datei zu löschen, gibt es nicht</translation>
    </message>
    <message>
        <source>The library was changed by another program since the search. Search again.</source>
        <translation>Die Mediathek wurde seit der Suche von einem anderen Programm geändert. Suchen Sie erneut.</translation>
    </message>
</context>
<context>
    <name>TDeletionJournal</name>
    <message>
        <source>The deletion&apos;s journal %1 cannot be written: %2</source>
        <translation>Das Protokoll des Löschens %1 kann nicht geschrieben werden: %2</translation>
    </message>
</context>
<context>
    <name>TDeletionReport</name>
    <message>
        <source>Songs that did not go</source>
        <translation>Titel, die nicht gelöscht wurden</translation>
    </message>
    <message>
        <source>%1

No song was deleted and no file was touched; the marked songs are still marked. Make sure the folder of the library file can be written to and its disk has room, then press Delete again.</source>
        <translation>%1

Kein Titel wurde gelöscht und keine Datei angerührt; die markierten Titel sind weiter markiert. Sorgen Sie dafür, dass der Ordner der Mediathekdatei beschreibbar ist und sein Datenträger Platz hat, und klicken Sie dann erneut auf Löschen.</translation>
    </message>
    <message>
        <source>Of the %1 marked songs, one did not go as asked:</source>
        <translation>Von den %1 markierten Titeln wurde einer nicht wie gewünscht gelöscht:</translation>
    </message>
    <message>
        <source>Of the %1 marked songs, these did not go as asked:</source>
        <translation>Von den %1 markierten Titeln wurden diese nicht wie gewünscht gelöscht:</translation>
    </message>
    <message>
        <source>Nothing was undone: %1</source>
        <translation>Nichts wurde rückgängig gemacht: %1</translation>
    </message>
    <message>
        <source>The deletion was undone, but these could not come back:</source>
        <translation>Das Löschen wurde rückgängig gemacht, aber diese konnten nicht zurückkommen:</translation>
    </message>
    <message>
        <source>Group %1: nothing carried over, %2</source>
        <translation>Gruppe %1: nichts übertragen, %2</translation>
    </message>
    <message>
        <source>1 group carried its history over to the kept copy; these did not:</source>
        <translation>1 Gruppe hat ihre Wiedergabedaten auf die behaltene Kopie übertragen; diese nicht:</translation>
    </message>
    <message>
        <source>%1 groups carried their history over to the kept copy; these did not:</source>
        <translation>%1 Gruppen haben ihre Wiedergabedaten auf die behaltene Kopie übertragen; diese nicht:</translation>
    </message>
</context>
<context>
    <name>TErrorReport</name>
    <message>
        <source>An unexpected error occurred</source>
        <translation>Ein unerwarteter Fehler ist aufgetreten</translation>
    </message>
</context>
<context>
    <name>TFormAutoMark</name>
    <message>
        <source>By Bitrate:</source>
        <translation>Nach Bitrate:</translation>
    </message>
    <message>
        <source>By Time:</source>
        <translation>Nach Dauer:</translation>
    </message>
    <message>
        <source>By Size:</source>
        <translation>Nach Größe:</translation>
    </message>
    <message>
        <source>By Artwork:</source>
        <translation>Nach Cover:</translation>
    </message>
    <message>
        <source>By Date Added:</source>
        <translation>Nach Hinzufügedatum:</translation>
    </message>
    <message>
        <source>By Rating:</source>
        <translation>Nach Bewertung:</translation>
    </message>
    <message>
        <source>By Play Count:</source>
        <translation>Nach Wiedergaben:</translation>
    </message>
    <message>
        <source>By Type:</source>
        <translation>Nach Dateityp:</translation>
    </message>
    <message>
        <source>By Folder:</source>
        <translation>Nach Ordner:</translation>
    </message>
    <message>
        <source>Lower</source>
        <translation>Niedriger</translation>
    </message>
    <message>
        <source>Higher</source>
        <translation>Höher</translation>
    </message>
    <message>
        <source>Shorter</source>
        <translation>Kürzer</translation>
    </message>
    <message>
        <source>Longer</source>
        <translation>Länger</translation>
    </message>
    <message>
        <source>Smaller</source>
        <translation>Kleiner</translation>
    </message>
    <message>
        <source>Bigger</source>
        <translation>Größer</translation>
    </message>
    <message>
        <source>No Artwork</source>
        <translation>Ohne Cover</translation>
    </message>
    <message>
        <source>Has Artwork</source>
        <translation>Mit Cover</translation>
    </message>
    <message>
        <source>Recent</source>
        <translation>Neuer</translation>
    </message>
    <message>
        <source>Older</source>
        <translation>Älter</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Choose the folder</source>
        <translation>Ordner wählen</translation>
    </message>
    <message>
        <source>Mark except one</source>
        <translation>Alle außer einem markieren</translation>
    </message>
    <message>
        <source>Unmark All</source>
        <translation>Alle Markierungen aufheben</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Auto Mark</source>
        <translation>Automatisch markieren</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Ordner auswählen</translation>
    </message>
    <message>
        <source>By Priority:</source>
        <translation>Nach Vorrang:</translation>
    </message>
    <message>
        <source>Keep order preset</source>
        <translation>Vorlage der Behalte-Reihenfolge</translation>
    </message>
    <message>
        <source>(own order)</source>
        <translation>(eigene Reihenfolge)</translation>
    </message>
    <message>
        <source>Keep rules, the first deciding</source>
        <translation>Behalte-Regeln, die erste entscheidet</translation>
    </message>
    <message>
        <source>Every group keeps the copy best by the first rule; ties go to the next rule, and so on</source>
        <translation>Jede Gruppe behält die Kopie, die nach der ersten Regel die beste ist; bei Gleichstand entscheidet die nächste Regel, und so fort</translation>
    </message>
    <message>
        <source>Rule to add</source>
        <translation>Hinzuzufügende Regel</translation>
    </message>
    <message>
        <source>In the folder at the left</source>
        <translation>Im Ordner links</translation>
    </message>
    <message>
        <source>Of the type at the left</source>
        <translation>Vom Typ links</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Save Preset...</source>
        <translation>Vorlage speichern...</translation>
    </message>
    <message>
        <source>Delete Preset</source>
        <translation>Vorlage löschen</translation>
    </message>
    <message>
        <source>Save Preset</source>
        <translation>Vorlage speichern</translation>
    </message>
    <message>
        <source>Name of the keep order:</source>
        <translation>Name der Behalte-Reihenfolge:</translation>
    </message>
    <message>
        <source>Best quality</source>
        <translation>Beste Qualität</translation>
    </message>
    <message>
        <source>Most history</source>
        <translation>Meiste Wiedergabedaten</translation>
    </message>
    <message>
        <source>Lossless</source>
        <translation>Verlustfrei</translation>
    </message>
    <message>
        <source>Of type %1</source>
        <translation>Vom Typ %1</translation>
    </message>
    <message>
        <source>In folder %1</source>
        <translation>Im Ordner %1</translation>
    </message>
    <message>
        <source>Highest bit rate</source>
        <translation>Höchste Bitrate</translation>
    </message>
    <message>
        <source>Lowest bit rate</source>
        <translation>Niedrigste Bitrate</translation>
    </message>
    <message>
        <source>Longest</source>
        <translation>Längste</translation>
    </message>
    <message>
        <source>Shortest</source>
        <translation>Kürzeste</translation>
    </message>
    <message>
        <source>Biggest file</source>
        <translation>Größte Datei</translation>
    </message>
    <message>
        <source>Smallest file</source>
        <translation>Kleinste Datei</translation>
    </message>
    <message>
        <source>Latest added</source>
        <translation>Zuletzt hinzugefügt</translation>
    </message>
    <message>
        <source>Earliest added</source>
        <translation>Zuerst hinzugefügt</translation>
    </message>
    <message>
        <source>With artwork</source>
        <translation>Mit Cover</translation>
    </message>
    <message>
        <source>Without artwork</source>
        <translation>Ohne Cover</translation>
    </message>
    <message>
        <source>Highest rating</source>
        <translation>Höchste Bewertung</translation>
    </message>
    <message>
        <source>Lowest rating</source>
        <translation>Niedrigste Bewertung</translation>
    </message>
    <message>
        <source>Most played</source>
        <translation>Am häufigsten gespielt</translation>
    </message>
    <message>
        <source>Least played</source>
        <translation>Am seltensten gespielt</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is built in and keeps its rules. Save under another name.</source>
        <translation>&quot;%1&quot; ist eingebaut und behält seine Regeln. Speichern Sie unter einem anderen Namen.</translation>
    </message>
</context>
<context>
    <name>TFormCriteria</name>
    <message>
        <source>Criteria</source>
        <translation>Kriterien</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Name Similarity at Least</source>
        <translation>Ähnlichkeit des Namens mindestens</translation>
    </message>
    <message>
        <source>Artist Similarity at Least</source>
        <translation>Ähnlichkeit des Interpreten mindestens</translation>
    </message>
    <message>
        <source>Album Similarity at Least</source>
        <translation>Ähnlichkeit des Albums mindestens</translation>
    </message>
    <message>
        <source>Same Time</source>
        <translation>Gleiche Dauer</translation>
    </message>
    <message>
        <source>Name similarity in per cent</source>
        <translation>Ähnlichkeit des Namens in Prozent</translation>
    </message>
    <message>
        <source>Artist similarity in per cent</source>
        <translation>Ähnlichkeit des Interpreten in Prozent</translation>
    </message>
    <message>
        <source>Album similarity in per cent</source>
        <translation>Ähnlichkeit des Albums in Prozent</translation>
    </message>
    <message>
        <source>Ignore Dead Tracks</source>
        <translation>Titel ohne Datei auslassen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Time tolerance in seconds</source>
        <translation>Zeittoleranz in Sekunden</translation>
    </message>
    <message>
        <source>Durations may differ by up to this many seconds</source>
        <translation>Die Spieldauern dürfen sich um bis zu so viele Sekunden unterscheiden</translation>
    </message>
    <message>
        <source>s</source>
        <translation>s</translation>
    </message>
    <message>
        <source>Ignore version notes in titles</source>
        <translation>Versionshinweise in Titeln ignorieren</translation>
    </message>
    <message>
        <source>Compare &quot;Hey Jude (Remastered 2009)&quot; and &quot;Song (feat. X)&quot; as &quot;Hey Jude&quot; and &quot;Song&quot;; &quot;(Live)&quot;, &quot;(Demo)&quot; and remixes stay apart</source>
        <translation>&quot;Hey Jude (Remastered 2009)&quot; und &quot;Song (feat. X)&quot; als &quot;Hey Jude&quot; und &quot;Song&quot; vergleichen; &quot;(Live)&quot;, &quot;(Demo)&quot; und Remixe bleiben getrennt</translation>
    </message>
</context>
<context>
    <name>TFormDeleteDialog</name>
    <message>
        <source>Are you sure to delete marked items from library ?</source>
        <translation>Sollen die markierten Titel wirklich aus der Mediathek gelöscht werden?</translation>
    </message>
    <message>
        <source>Also delete associated file</source>
        <translation>Auch die zugehörige Datei löschen</translation>
    </message>
    <message>
        <source>Use recycle bin</source>
        <translation>Papierkorb verwenden</translation>
    </message>
    <message>
        <source>The files go to the desktop&apos;s trash, from where they can be restored; unticked, they are deleted for good</source>
        <translation>Die Dateien kommen in den Papierkorb der Arbeitsfläche, aus dem sie wiederhergestellt werden können; ohne Haken werden sie endgültig gelöscht</translation>
    </message>
    <message>
        <source>Carry play counts, ratings and playlists over to the kept copy</source>
        <translation>Wiedergaben, Bewertungen und Wiedergabelisten auf die behaltene Kopie übertragen</translation>
    </message>
    <message>
        <source>In every group with one copy left unmarked, that copy takes over the play and skip counts, the rating and the places in playlists of the copies deleted</source>
        <translation>In jeder Gruppe mit genau einer unmarkierten Kopie übernimmt diese Kopie die Wiedergabe- und Überspringzähler, die Bewertung und die Plätze in Wiedergabelisten der gelöschten Kopien</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>Bestätigung</translation>
    </message>
</context>
<context>
    <name>TFormSorrelbyMain</name>
    <message>
        <source>Perform Search</source>
        <translation>Suche starten</translation>
    </message>
    <message>
        <source>Cannot open file &quot;%1&quot;. The file does not exist</source>
        <translation>Die Datei „%1“ kann nicht geöffnet werden. Die Datei existiert nicht</translation>
    </message>
    <message>
        <source>Cannot read the picture &quot;%1&quot;</source>
        <translation>Das Bild „%1“ kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Auto Mark</source>
        <translation>Automatisch markieren</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Undo the last deletion (Ctrl+Z)</source>
        <translation>Das letzte Löschen rückgängig machen (Strg+Z)</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Guide...</source>
        <translation>Anleitung...</translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>Nach Aktualisierungen suchen...</translation>
    </message>
    <message>
        <source>Website...</source>
        <translation>Webseite...</translation>
    </message>
    <message>
        <source>Support...</source>
        <translation>Unterstützung...</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Über...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Open Folder...</source>
        <translation>Ordner öffnen...</translation>
    </message>
    <message>
        <source>Don&apos;t close or modify iTunes while Sorrelby is running</source>
        <translation>iTunes nicht schließen oder ändern, während Sorrelby läuft</translation>
    </message>
    <message>
        <source>Alt+H</source>
        <translation>Alt+H</translation>
    </message>
    <message>
        <source> The library file was changed by another program, so it was loaded again.</source>
        <translation> Die Mediathekdatei wurde von einem anderen Programm geändert und darum neu geladen.</translation>
    </message>
    <message>
        <source>No duplicates found</source>
        <translation>Keine Duplikate gefunden</translation>
    </message>
    <message>
        <source>Sorrelby has no library open. Restart Sorrelby and choose your iTunes library file</source>
        <translation>Sorrelby hat keine Mediathek geöffnet. Starten Sie Sorrelby neu und wählen Sie Ihre iTunes-Mediathekdatei</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Mark at least a song first</source>
        <translation>Markieren Sie zuerst mindestens einen Titel</translation>
    </message>
    <message>
        <source>Deleting..</source>
        <translation>Löschen..</translation>
    </message>
    <message>
        <source>Undo the deletion of 1 track made on %1?</source>
        <translation>Das Löschen von 1 Titel vom %1 rückgängig machen?</translation>
    </message>
    <message>
        <source>Undo the deletion of %1 tracks made on %2?</source>
        <translation>Das Löschen von %1 Titeln vom %2 rückgängig machen?</translation>
    </message>
    <message>
        <source>Undoing..</source>
        <translation>Rückgängig machen..</translation>
    </message>
    <message>
        <source>Opens the Help menu: the guide, updates, the website, support and About</source>
        <translation>Öffnet das Menü Hilfe: Anleitung, Aktualisierungen, Webseite, Unterstützung und Über</translation>
    </message>
    <message>
        <source>Search progress</source>
        <translation>Fortschritt der Suche</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>JSON files (*.json)</source>
        <translation>JSON-Dateien (*.json)</translation>
    </message>
    <message>
        <source>Save Results</source>
        <translation>Ergebnisse speichern</translation>
    </message>
    <message>
        <source>Save Results...</source>
        <translation>Ergebnisse speichern...</translation>
    </message>
    <message>
        <source>Save the results with their marks as CSV or JSON (Ctrl+S)</source>
        <translation>Die Ergebnisse mit ihren Markierungen als CSV oder JSON speichern (Strg+S)</translation>
    </message>
    <message>
        <source>The results could not be saved to &quot;%1&quot;: %2</source>
        <translation>Die Ergebnisse konnten nicht in &quot;%1&quot; gespeichert werden: %2</translation>
    </message>
    <message>
        <source>Choose Folder...</source>
        <translation>Ordner wählen...</translation>
    </message>
    <message>
        <source>Where is the music folder now?</source>
        <translation>Wo ist der Musikordner jetzt?</translation>
    </message>
    <message>
        <source>This library comes from another computer, where its music folder was
%1
Where is that folder now?</source>
        <translation>Diese Mediathek stammt von einem anderen Computer, auf dem ihr Musikordner
%1
war. Wo ist dieser Ordner jetzt?</translation>
    </message>
    <message>
        <source>No library is open. Choose an iTunes library file?</source>
        <translation>Keine Mediathek ist geöffnet. Eine iTunes-Mediathekdatei wählen?</translation>
    </message>
</context>
<context>
    <name>TFormSplash</name>
    <message>
        <source>Try access iTunes again ?</source>
        <translation>Erneut versuchen, auf iTunes zuzugreifen?</translation>
    </message>
    <message>
        <source>Accessing iTunes...</source>
        <translation>Zugriff auf iTunes...</translation>
    </message>
    <message>
        <source>Please don&apos;t close or modify iTunes while Sorrelby is running</source>
        <translation>Bitte iTunes nicht schließen oder ändern, während Sorrelby läuft</translation>
    </message>
</context>
<context>
    <name>TFreedesktopTrash</name>
    <message>
        <source>it is a folder</source>
        <translation>sie ist ein Ordner</translation>
    </message>
    <message>
        <source>the data folder for the trash cannot be made</source>
        <translation>der Datenordner für den Papierkorb kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>the trash in the data folder cannot be made</source>
        <translation>der Papierkorb im Datenordner kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>its volume has no trash of yours</source>
        <translation>ihr Datenträger hat keinen Papierkorb für Sie</translation>
    </message>
    <message>
        <source>the trash has no free name for it</source>
        <translation>der Papierkorb hat keinen freien Namen dafür</translation>
    </message>
</context>
<context>
    <name>TITunesConnection</name>
    <message>
        <source>No media player is available</source>
        <translation>Kein Mediaplayer verfügbar</translation>
    </message>
    <message>
        <source>The media player could not be created</source>
        <translation>Der Mediaplayer konnte nicht erzeugt werden</translation>
    </message>
    <message>
        <source>There is not enough memory to open the library</source>
        <translation>Der Speicher reicht nicht, um die Mediathek zu öffnen</translation>
    </message>
    <message>
        <source>The library cannot be opened: %1</source>
        <translation>Die Mediathek kann nicht geöffnet werden: %1</translation>
    </message>
</context>
<context>
    <name>TLibraryDocument</name>
    <message>
        <source>there is no such file</source>
        <translation>diese Datei gibt es nicht</translation>
    </message>
    <message>
        <source>it is a folder, not a file</source>
        <translation>sie ist ein Ordner, keine Datei</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>sie ist keine reguläre Datei</translation>
    </message>
    <message>
        <source>it cannot be read (%1)</source>
        <translation>sie kann nicht gelesen werden (%1)</translation>
    </message>
    <message>
        <source>it kept changing while it was being read; try again once the program writing it is done</source>
        <translation>sie hat sich während des Lesens immer wieder geändert; versuchen Sie es erneut, wenn das Programm, das sie schreibt, fertig ist</translation>
    </message>
    <message>
        <source>Track %1 of the library cannot be read</source>
        <translation>Titel %1 der Mediathek kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Track %1 has already been deleted from the library</source>
        <translation>Titel %1 wurde bereits aus der Mediathek gelöscht</translation>
    </message>
    <message>
        <source>An item of the playlist &quot;%1&quot; cannot be changed safely</source>
        <translation>Ein Eintrag der Wiedergabeliste „%1“ lässt sich nicht sicher ändern</translation>
    </message>
    <message>
        <source>The library file %1 was changed by another program since it was loaded; open the library again</source>
        <translation>Die Mediathekdatei %1 wurde seit dem Laden von einem anderen Programm geändert; öffnen Sie die Mediathek erneut</translation>
    </message>
    <message>
        <source>The library file %1 cannot be read: no bytes %2 to %3</source>
        <translation>Die Mediathekdatei %1 kann nicht gelesen werden: keine Bytes %2 bis %3</translation>
    </message>
    <message>
        <source>The library file %1 cannot be read: %2</source>
        <translation>Die Mediathekdatei %1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>The library file %1 was changed by another program since it was loaded</source>
        <translation>Die Mediathekdatei %1 wurde seit dem Laden von einem anderen Programm geändert</translation>
    </message>
    <message>
        <source>The library file cannot be changed now</source>
        <translation>Die Mediathekdatei kann jetzt nicht geändert werden</translation>
    </message>
    <message>
        <source>The library file %1 was not updated: %2.</source>
        <translation>Die Mediathekdatei %1 wurde nicht aktualisiert: %2.</translation>
    </message>
</context>
<context>
    <name>TLibraryLoader</name>
    <message>
        <source>out of memory</source>
        <translation>zu wenig Speicher</translation>
    </message>
    <message>
        <source>it cannot be read (%1)</source>
        <translation>sie kann nicht gelesen werden (%1)</translation>
    </message>
    <message>
        <source>it holds more than %1 runs of characters that XML does not allow</source>
        <translation>sie enthält mehr als %1 Folgen von Zeichen, die XML nicht erlaubt</translation>
    </message>
    <message>
        <source>it is encoded in UTF-16, but a library file is UTF-8</source>
        <translation>sie ist in UTF-16 codiert, eine Mediathekdatei ist aber UTF-8</translation>
    </message>
    <message>
        <source>it is not well-formed XML (line %1, column %2: %3)</source>
        <translation>sie ist kein wohlgeformtes XML (Zeile %1, Spalte %2: %3)</translation>
    </message>
    <message>
        <source>it changed while it was being read</source>
        <translation>sie hat sich während des Lesens geändert</translation>
    </message>
    <message>
        <source>it is not a library: its property list holds no dict</source>
        <translation>sie ist keine Mediathek: ihre Property-Liste enthält kein dict</translation>
    </message>
    <message>
        <source>it is not a library: it has no Tracks section</source>
        <translation>sie ist keine Mediathek: ihr fehlt der Abschnitt Tracks</translation>
    </message>
    <message>
        <source>line %1: %2</source>
        <translation>Zeile %1: %2</translation>
    </message>
    <message>
        <source>it declares XML entities, which a library file never does, so it is refused for safety</source>
        <translation>sie deklariert XML-Entitäten, was eine Mediathekdatei nie tut, und wird darum zur Sicherheit abgelehnt</translation>
    </message>
    <message>
        <source>it is encoded in %1, but a library file is UTF-8</source>
        <translation>sie ist in %1 codiert, eine Mediathekdatei ist aber UTF-8</translation>
    </message>
    <message>
        <source>it refers to the undefined entity &amp;%1;</source>
        <translation>sie verweist auf die nicht definierte Entität &amp;%1;</translation>
    </message>
    <message>
        <source>a key or value of track %1 is longer than %2 bytes</source>
        <translation>ein Schlüssel oder Wert von Titel %1 ist länger als %2 Bytes</translation>
    </message>
    <message>
        <source>it is not a property list: its root element is %1</source>
        <translation>sie ist keine Property-Liste: ihr Wurzelelement ist %1</translation>
    </message>
    <message>
        <source>unexpected element %1</source>
        <translation>unerwartetes Element %1</translation>
    </message>
    <message>
        <source>elements are nested too deeply</source>
        <translation>Elemente sind zu tief verschachtelt</translation>
    </message>
    <message>
        <source>element %1 inside %2</source>
        <translation>Element %1 innerhalb von %2</translation>
    </message>
    <message>
        <source>a &lt;plist&gt; inside the property list</source>
        <translation>ein &lt;plist&gt; innerhalb der Property-Liste</translation>
    </message>
    <message>
        <source>a &lt;key&gt; without a value</source>
        <translation>ein &lt;key&gt; ohne Wert</translation>
    </message>
    <message>
        <source>a value without a &lt;key&gt; in a &lt;dict&gt;</source>
        <translation>ein Wert ohne &lt;key&gt; in einem &lt;dict&gt;</translation>
    </message>
    <message>
        <source>a &lt;key&gt; outside a &lt;dict&gt;</source>
        <translation>ein &lt;key&gt; außerhalb eines &lt;dict&gt;</translation>
    </message>
    <message>
        <source>the property list holds more than one value</source>
        <translation>die Property-Liste enthält mehr als einen Wert</translation>
    </message>
    <message>
        <source>it is not a library: its property list holds %1, not a &lt;dict&gt;</source>
        <translation>sie ist keine Mediathek: ihre Property-Liste enthält %1, kein &lt;dict&gt;</translation>
    </message>
    <message>
        <source>its Tracks entry is %1, not a &lt;dict&gt;</source>
        <translation>ihr Eintrag Tracks ist %1, kein &lt;dict&gt;</translation>
    </message>
    <message>
        <source>its Playlists entry is %1, not an &lt;array&gt;</source>
        <translation>ihr Eintrag Playlists ist %1, kein &lt;array&gt;</translation>
    </message>
    <message>
        <source>track %1 is %2, not a &lt;dict&gt;</source>
        <translation>Titel %1 ist %2, kein &lt;dict&gt;</translation>
    </message>
    <message>
        <source>track %1 has markup inside the value of its %2</source>
        <translation>Titel %1 hat Markup im Wert seines Schlüssels %2</translation>
    </message>
    <message>
        <source>a playlist is %1, not a &lt;dict&gt;</source>
        <translation>eine Wiedergabeliste ist %1, kein &lt;dict&gt;</translation>
    </message>
    <message>
        <source>the Playlist Items of a playlist are %1, not an &lt;array&gt;</source>
        <translation>die Playlist Items einer Wiedergabeliste sind %1, kein &lt;array&gt;</translation>
    </message>
    <message>
        <source>a playlist item is %1, not a &lt;dict&gt;</source>
        <translation>ein Eintrag einer Wiedergabeliste ist %1, kein &lt;dict&gt;</translation>
    </message>
    <message>
        <source>a &lt;key&gt; without a value at the end of a &lt;dict&gt;</source>
        <translation>ein &lt;key&gt; ohne Wert am Ende eines &lt;dict&gt;</translation>
    </message>
    <message>
        <source>the track key &quot;%1&quot; is not a track number</source>
        <translation>der Titelschlüssel „%1“ ist keine Titelnummer</translation>
    </message>
    <message>
        <source>track %1 has the persistent ID &quot;%2&quot;, which is not a hexadecimal number of up to 16 digits</source>
        <translation>Titel %1 hat die Persistent ID „%2“, die keine Hexadezimalzahl mit bis zu 16 Ziffern ist</translation>
    </message>
    <message>
        <source>Cannot open the library file %1: %2.</source>
        <translation>Die Mediathekdatei %1 kann nicht geöffnet werden: %2.</translation>
    </message>
    <message>
        <source> Choose an iTunes-format library XML file, or restore this one from a backup.</source>
        <translation> Wählen Sie eine Mediathek-XML-Datei im iTunes-Format, oder stellen Sie diese aus einer Sicherung wieder her.</translation>
    </message>
</context>
<context>
    <name>TLibraryXmlReader</name>
    <message>
        <source>track entry %1 has markup inside the value of its %2</source>
        <translation>Titeleintrag %1 hat Markup im Wert seines Schlüssels %2</translation>
    </message>
    <message>
        <source>a key or value is longer than %1 bytes</source>
        <translation>ein Schlüssel oder Wert ist länger als %1 Bytes</translation>
    </message>
    <message>
        <source>track entry %1 has the %2 &quot;%3&quot;, which is not a whole number in range</source>
        <translation>Titeleintrag %1 hat als %2 „%3“, was keine ganze Zahl im gültigen Bereich ist</translation>
    </message>
    <message>
        <source>track entry %1 has the %2 &quot;%3&quot;, which is not a date</source>
        <translation>Titeleintrag %1 hat als %2 „%3“, was kein Datum ist</translation>
    </message>
    <message>
        <source>track entry %1 has the %2 &quot;%3&quot;, which is not a hexadecimal number of up to 16 digits</source>
        <translation>Titeleintrag %1 hat als %2 „%3“, was keine Hexadezimalzahl mit bis zu 16 Ziffern ist</translation>
    </message>
    <message>
        <source>it lists more tracks than the library&apos;s %1</source>
        <translation>sie führt mehr als die %1 Titel der Mediathek auf</translation>
    </message>
    <message>
        <source>it lists %1 tracks, but the library holds %2</source>
        <translation>sie führt %1 Titel auf, die Mediathek enthält aber %2</translation>
    </message>
    <message>
        <source>a key holds markup</source>
        <translation>ein Schlüssel enthält Markup</translation>
    </message>
    <message>
        <source>it is not a property list: its root element is &lt;%1&gt;</source>
        <translation>sie ist keine Property-Liste: ihr Wurzelelement ist &lt;%1&gt;</translation>
    </message>
    <message>
        <source>it declares XML entities</source>
        <translation>sie deklariert XML-Entitäten</translation>
    </message>
    <message>
        <source>it refers to the undefined entity &amp;%1;</source>
        <translation>sie verweist auf die nicht definierte Entität &amp;%1;</translation>
    </message>
    <message>
        <source>it cannot be opened (%1)</source>
        <translation>sie kann nicht geöffnet werden (%1)</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>zu wenig Speicher</translation>
    </message>
    <message>
        <source>it cannot be read (%1)</source>
        <translation>sie kann nicht gelesen werden (%1)</translation>
    </message>
    <message>
        <source>it is not well-formed XML (line %1, column %2: %3)</source>
        <translation>sie ist kein wohlgeformtes XML (Zeile %1, Spalte %2: %3)</translation>
    </message>
    <message>
        <source>the location &quot;%1&quot; has a &quot;%&quot; that is not followed by two hexadecimal digits</source>
        <translation>der Ort „%1“ enthält ein „%“, auf das keine zwei Hexadezimalziffern folgen</translation>
    </message>
</context>
<context>
    <name>TLocalLibraryServer</name>
    <message>
        <source>The library has no object with the IDs %1, %2, %3, %4</source>
        <translation>Die Mediathek hat kein Objekt mit den IDs %1, %2, %3, %4</translation>
    </message>
    <message>
        <source>Track %1 has been deleted from the library</source>
        <translation>Titel %1 wurde aus der Mediathek gelöscht</translation>
    </message>
    <message>
        <source>Playback is not available here: this program has no audio player. Open the file in a media player instead</source>
        <translation>Abspielen ist hier nicht möglich: dieses Programm hat keinen Audioplayer. Öffnen Sie die Datei stattdessen in einem Mediaplayer</translation>
    </message>
    <message>
        <source>No iTunes library file was found. Set ITUNES_LIBRARY_XML to the path of your library XML file, or put it at ~/Music/iTunes/iTunes Music Library.xml</source>
        <translation>Es wurde keine iTunes-Mediathekdatei gefunden. Setzen Sie ITUNES_LIBRARY_XML auf den Pfad Ihrer Mediathek-XML-Datei, oder legen Sie sie unter ~/Music/iTunes/iTunes Music Library.xml ab</translation>
    </message>
</context>
<context>
    <name>TMediaPlayback</name>
    <message>
        <source>The file &quot;%1&quot; does not exist.</source>
        <translation>Die Datei „%1“ existiert nicht.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a regular file.</source>
        <translation>„%1“ ist keine reguläre Datei.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; cannot be read.</source>
        <translation>Die Datei „%1“ kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Could not play &quot;%1&quot;: error %2</source>
        <translation>„%1“ konnte nicht abgespielt werden: Fehler %2</translation>
    </message>
    <message>
        <source>Could not play &quot;%1&quot;: %2</source>
        <translation>„%1“ konnte nicht abgespielt werden: %2</translation>
    </message>
</context>
<context>
    <name>TProgramLibraryHost</name>
    <message>
        <source>Where is your iTunes library file?</source>
        <translation>Wo ist Ihre iTunes-Mediathekdatei?</translation>
    </message>
    <message>
        <source>iTunes library (*.xml);;All files (*)</source>
        <translation>iTunes-Mediathek (*.xml);;Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>TResultsModel</name>
    <message>
        <source>Location</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Artist</source>
        <translation>Interpret</translation>
    </message>
    <message>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Bitrate</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Date Added</source>
        <translation>Hinzugefügt</translation>
    </message>
    <message>
        <source>Rating</source>
        <translation>Bewertung</translation>
    </message>
    <message>
        <source>Play Count</source>
        <translation>Wiedergaben</translation>
    </message>
    <message>
        <source>Has Artwork ?</source>
        <translation>Cover?</translation>
    </message>
    <message numerus="yes">
        <source>%n songs</source>
        <translation>
            <numerusform>%n Titel</numerusform>
            <numerusform>%n Titel</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n of %1 marked</source>
        <translation>
            <numerusform>%n von %1 markiert</numerusform>
            <numerusform>%n von %1 markiert</numerusform>
        </translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>file missing</source>
        <translation>Datei fehlt</translation>
    </message>
    <message numerus="yes">
        <source>%n of 5 stars</source>
        <translation>
            <numerusform>%n von 5 Sternen</numerusform>
            <numerusform>%n von 5 Sternen</numerusform>
        </translation>
    </message>
    <message>
        <source>Marked</source>
        <translation>Markiert</translation>
    </message>
</context>
<context>
    <name>TResultsView</name>
    <message>
        <source>Duplicates</source>
        <translation>Duplikate</translation>
    </message>
    <message>
        <source>The duplicate songs found, group by group; Space ticks or unticks the selected songs</source>
        <translation>Die gefundenen doppelten Titel, Gruppe für Gruppe; die Leertaste hakt die ausgewählten Titel ab oder gibt sie frei</translation>
    </message>
</context>
<context>
    <name>TSearchRun</name>
    <message>
        <source>Can&apos;t access iTunes.If there is a dialog window (eg. update notification, info, preferences, etc) showing on iTunes, please close it first.</source>
        <translation>Kein Zugriff auf iTunes. Falls iTunes ein Dialogfenster zeigt (etwa einen Hinweis auf eine Aktualisierung, eine Information oder die Einstellungen), schließen Sie es bitte zuerst.</translation>
    </message>
</context>
<context>
    <name>TUndoDeletion</name>
    <message>
        <source>a change could not be put back: the file was changed at its place since</source>
        <translation>eine Änderung konnte nicht zurückgenommen werden: die Datei wurde an dieser Stelle seither geändert</translation>
    </message>
    <message>
        <source>track %1 could not come back: %2</source>
        <translation>Titel %1 konnte nicht zurückkommen: %2</translation>
    </message>
    <message>
        <source>its track ID is now used by another entry</source>
        <translation>seine Track ID wird jetzt von einem anderen Eintrag verwendet</translation>
    </message>
    <message>
        <source>its persistent ID is now used by another entry</source>
        <translation>seine Persistent ID wird jetzt von einem anderen Eintrag verwendet</translation>
    </message>
    <message>
        <source>the track section has no place for it</source>
        <translation>der Abschnitt der Titel hat keinen Platz für ihn</translation>
    </message>
    <message>
        <source>a place in a playlist could not come back: the playlist is gone</source>
        <translation>ein Platz in einer Wiedergabeliste konnte nicht zurückkommen: die Wiedergabeliste ist nicht mehr da</translation>
    </message>
    <message>
        <source>a place in the playlist &quot;%1&quot; could not come back: the playlist has no items any more</source>
        <translation>ein Platz in der Wiedergabeliste „%1“ konnte nicht zurückkommen: die Wiedergabeliste hat keine Einträge mehr</translation>
    </message>
    <message>
        <source>the history of track %1 could not go back: the track is gone</source>
        <translation>die Wiedergabedaten von Titel %1 konnten nicht zurückgesetzt werden: der Titel ist nicht mehr da</translation>
    </message>
    <message>
        <source>the history of track %1 could not go back: it was changed since</source>
        <translation>die Wiedergabedaten von Titel %1 konnten nicht zurückgesetzt werden: sie wurden seither geändert</translation>
    </message>
    <message>
        <source>a place in a playlist could not go back to track %1: the playlist was changed since</source>
        <translation>ein Platz in einer Wiedergabeliste konnte nicht wieder auf Titel %1 zeigen: die Wiedergabeliste wurde seither geändert</translation>
    </message>
    <message>
        <source>The undo was stopped</source>
        <translation>Das Rückgängigmachen wurde abgebrochen</translation>
    </message>
    <message>
        <source>%1 could not come back from the trash: %2</source>
        <translation>%1 konnte nicht aus dem Papierkorb zurückkommen: %2</translation>
    </message>
    <message>
        <source>%1 was deleted for good; its track is back without it</source>
        <translation>%1 wurde endgültig gelöscht; der zugehörige Titel ist ohne die Datei zurück</translation>
    </message>
</context>
<context>
    <name>TUpdateCheck</name>
    <message>
        <source>Cannot retrieve information from internet</source>
        <translation>Die Informationen können nicht aus dem Internet abgerufen werden</translation>
    </message>
    <message>
        <source>New version available
Version </source>
        <translation>Neue Version verfügbar
Version </translation>
    </message>
    <message>
        <source> updated on </source>
        <translation> aktualisiert am </translation>
    </message>
    <message>
        <source>
Do you want to download a new version ?</source>
        <translation>
Möchten Sie die neue Version herunterladen?</translation>
    </message>
    <message>
        <source>There&apos;s no new version available</source>
        <translation>Es ist keine neue Version verfügbar</translation>
    </message>
</context>
<context>
    <name>TformAbout</name>
    <message>
        <source>Website</source>
        <translation>Webseite</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>Unterstützung</translation>
    </message>
    <message>
        <source>Copyright © Marrowick. All rights reserved.</source>
        <translation>Copyright © Marrowick. Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>About Sorrelby </source>
        <translation>Über Sorrelby </translation>
    </message>
    <message>
        <source>Click to open the website</source>
        <translation>Klicken, um die Webseite zu öffnen</translation>
    </message>
    <message>
        <source>Click to write to support</source>
        <translation>Klicken, um an die Unterstützung zu schreiben</translation>
    </message>
</context>
<context>
    <name>TformGuide</name>
    <message>
        <source>&lt;html&gt;&lt;body&gt;&lt;h3&gt;The guide was not found&lt;/h3&gt;&lt;p&gt;Sorrelby looked for its guide here:&lt;/p&gt;&lt;p&gt;&lt;tt&gt;%1&lt;/tt&gt;&lt;/p&gt;&lt;p&gt;The file belongs beside the program. Installing Sorrelby again puts it back.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;body&gt;&lt;h3&gt;Die Anleitung wurde nicht gefunden&lt;/h3&gt;&lt;p&gt;Sorrelby hat seine Anleitung hier gesucht:&lt;/p&gt;&lt;p&gt;&lt;tt&gt;%1&lt;/tt&gt;&lt;/p&gt;&lt;p&gt;Die Datei gehört neben das Programm. Eine erneute Installation von Sorrelby stellt sie wieder her.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Guide</source>
        <translation>Anleitung</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>TformProcessingList</name>
    <message>
        <source>Progress         : </source>
        <translation>Fortschritt      : </translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Processing List..</source>
        <translation>Liste wird bearbeitet..</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
</context>
</TS>
