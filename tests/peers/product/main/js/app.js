// The demo product: shows what the runtime tells it and uses every call it offers.
(function () {
    function show(id, text) { document.getElementById(id).textContent = text; }
    var store = ZelkoRuntime.storage().forProduct("biologie-7").dataStore("notizen");

    function loadNote() {
        store.get("kapitel-1", function (note) {
            document.getElementById("notizText").value = note ? note.text : "";
            show("notizStatus", note ? "Gespeichert am " + note.datum : "Noch keine Notiz gespeichert.");
        });
    }

    // The application hands over the user's data shortly after the document starts: the user
    // number first, then the share address and the service id, each answered through its slot.
    function showServiceId(id) { show("produkt", id || "–"); }
    function showShareUrl(url) { show("teilen", url || "–"); }
    ZelkoRuntime.m_getServiceID = showServiceId;
    ZelkoRuntime.m_getShareUrl = showShareUrl;
    ZelkoRuntime.getServiceID(showServiceId);
    ZelkoRuntime.getShareUrl(showShareUrl);
    ZelkoRuntime.getUserNumber(function (number) {
        show("nutzernummer", number || "–");
        ZelkoRuntime.isTeacher(function (teacher) { show("lehrkraft", teacher ? "ja" : "nein"); });
        var archives = ZelkoRuntime.getInstalledArchives() || [];
        show("pakete", archives.length ? archives.join(", ") : "keine");
        show("online", ZelkoRuntime.isOnline() ? "ja" : "nein");
        loadNote();
    });

    document.getElementById("token").addEventListener("click", function () {
        show("tokenStatus", "Angefordert …");
        ZelkoRuntime.getUserAccessToken(function (token, status) {
            // Only the status is shown, never the token.
            show("tokenStatus", "Antwort: " + status + (token ? " (Schlüssel erhalten)" : " (kein Schlüssel)"));
        });
    });

    document.getElementById("anmelden").addEventListener("click", function () {
        show("anmeldeStatus", "Anmeldung läuft …");
        ZelkoRuntime.login(function (data) {
            show("anmeldeStatus", "Angemeldet (Nutzer " + data.userId + ").");
        }, function (error) {
            show("anmeldeStatus", "Anmeldung fehlgeschlagen: " + error.code + " " + error.message);
        });
    });

    document.getElementById("speichern").addEventListener("click", function () {
        var text = document.getElementById("notizText").value;
        var note = text ? { text: text, datum: new Date().toLocaleString("de-DE") } : null;
        store.set("kapitel-1", note, function () {
            show("notizStatus", note ? "Gespeichert am " + note.datum : "Notiz gelöscht.");
        });
    });

    document.getElementById("drucken").addEventListener("click", function () {
        var text = document.getElementById("notizText").value;
        var paragraph = document.createElement("p");
        paragraph.textContent = text;
        ZelkoRuntime.print("<h1>Notiz: Biologie entdecken 7</h1>" + paragraph.outerHTML);
    });

    document.getElementById("beenden").addEventListener("click", function () { ZelkoRuntime.exit(); });
})();
