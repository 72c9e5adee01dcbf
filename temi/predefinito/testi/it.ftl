### Testi italiani del tema predefinito.

## Intestazione e navigazione

motto-orvela = Orvela accende la luce,
motto-mondo = il mondo la porta con sé,
motto-sempre = Lumora resta, sempre.

indietro = Indietro
continua = Continua
installa = Installa
concludi = Concludi
riavvia = Riavvia
salva-log = Salva i log su una chiavetta
salva-log-in-corso = Salvataggio dei log sulla chiavetta…
log-salvato = ✓ Log salvati sulla chiavetta USB: install.log (il log dell'installazione), cfg.json (la sua configurazione) e demone.log (il registro del servizio). Ora puoi toglierla.
riprova = Riprova

## Installazione

benvenuto-titolo = Benvenuto in Lumora
benvenuto-testo = Ti accompagniamo nell'installazione: bastano pochi passi e qualche minuto.
controlli-titolo = Controllo del computer
controlli-in-corso = Controllo del computer in corso…
lingua-titolo = Lingua e tastiera
lingua-etichetta = Lingua
tastiera-etichetta = Tastiera
fuso-etichetta = Fuso orario
lingua-solo-sistema = Questa procedura è disponibile solo in italiano e in inglese, e continua in italiano; la lingua scelta sarà quella del sistema installato.
rete-titolo = Rete
rete-testo = Lumora scarica i pacchetti da Internet durante l'installazione. Con un cavo di rete collegato, la connessione è automatica.
rete-pronta = Connessione riuscita: il server dei pacchetti è raggiungibile.
rete-aggiorna = Cerca di nuovo
rete-password = Password della rete
rete-connetti = Connetti
rete-connessione = Connessione a { $ssid }…
rete-protetta = Protetta
rete-attiva = Connessa
rete-aperta = Aperta
rete-segnale = Segnale
manca-rete = Per continuare, scegli una rete Wi-Fi qui sotto e premi Connetti.
reti-ricerca = Ricerca delle reti Wi-Fi…
reti-vuote = Nessuna rete Wi-Fi trovata. Collega un cavo di rete o cerca di nuovo.
reti-ricerca-fallita = La ricerca delle reti Wi-Fi non è riuscita. Premi «Cerca di nuovo» per riprovare, oppure collega un cavo di rete.
disco-titolo = Disco
disco-testo = Scegli il disco su cui installare Lumora. Tutto il suo contenuto sarà cancellato.
disco-etichetta = Disco
disco-windows = Contiene Windows: verrà cancellato.
disco-dati = Contiene dati: verranno cancellati.
dischi-vuoti = Nessun disco adatto: a Lumora servono almeno 24 GiB.
manca-disco = Scegli un disco per continuare.
disco-scelto = Disco scelto:
cifratura-etichetta = Cifra il disco
cifratura-nota = La password di cifratura viene chiesta a ogni accensione del computer, prima che Lumora si avvii. Se la dimentichi, i dati non si possono recuperare.
cifratura-password = Password di cifratura
cifratura-conferma = Ripeti la password
cifratura-regola = Almeno 8 caratteri; poi ripetila nel campo successivo. A ogni accensione la scriverai con la tastiera { $tastiera ->
    [it] italiana (it)
    [us] statunitense (us)
    [gb] britannica (gb)
    [de] tedesca (de)
    [fr] francese (fr)
    [es] spagnola (es)
    [ch] svizzera (ch)
   *[other] «{ $tastiera }»
} scelta in «Lingua e tastiera»: usa solo caratteri che quella tastiera scrive, senza emoji né testo incollato.
manca-password-cifratura = la password di cifratura
manca-conferma-cifratura = la password di cifratura una seconda volta
riepilogo-titolo = Riepilogo
riepilogo-lingua = { $lingua ->
    [it_IT] Italiano
    [en_US] English
    [de_DE] Deutsch
    [fr_FR] Français
    [es_ES] Español
   *[other] { $lingua }
}
riepilogo-cifratura-etichetta = Cifratura
riepilogo-cifratura = { $cifratura ->
    [true] Sì, con password
   *[other] No
}
riepilogo-disco = { $nome }, { $dimensione } ({ $percorso })
riepilogo-avviso = Tutti i dati sul disco { $nome } da { $dimensione } ({ $percorso }) saranno cancellati. Premi Installa per iniziare.
installazione-titolo = Installazione in corso
installazione-testo = Tieni il computer acceso e collegato alla corrente: ci vorrà qualche minuto.
installazione-stato = Avvio dell'installazione…
fine-titolo = Installazione completata
fine-testo = Lumora è installato. Premi Riavvia e, quando lo schermo si spegne, rimuovi il supporto di installazione.
riavvio-in-corso = Riavvio del computer in corso…
errore-titolo = { $codice ->
    [bios] Questo computer non è pronto per Lumora
    [uefi] Questo computer non è pronto per Lumora
    [ram] Questo computer non è pronto per Lumora
    [disco_adatto] Questo computer non è pronto per Lumora
    [alimentazione] Questo computer non è pronto per Lumora
    [demone] Il servizio di installazione non risponde più
   *[other] L'installazione si è fermata
}
errore-fase = Fase
errore-fase-valore = { $fase ->
    [preparazione] Preparazione
    [partizioni] Disco
    [pacchetti] Pacchetti
    [configurazione] Configurazione
    [fine] Ultimi ritocchi
   *[other] —
}
errore-messaggio = L'installazione non è riuscita.
errore-causa = { $messaggio ->
    [errore-archinstall] Salva i log su una chiavetta USB, così chi ti aiuta può capire che cosa è successo; poi riavvia il computer e riprova.
   *[other] { "" }
}

## Primo avvio

ciao-titolo = Ciao!
ciao-testo = Ancora qualche scelta e il tuo computer sarà pronto.
account-titolo = Il tuo account
account-nome-completo = Nome e cognome
account-nome-utente = Nome utente
account-nome-utente-nota = Proposto in base al tuo nome: puoi cambiarlo come preferisci.
account-nome-utente-regola = Usa da 1 a 32 caratteri tra lettere minuscole, cifre, - e _, iniziando con una lettera o _.
account-password = Password
account-conferma = Ripeti la password
manca-nome-completo = nome e cognome
manca-nome-utente = il nome utente
manca-password = la password
manca-conferma = la password una seconda volta
account-accesso-automatico = Accesso automatico, senza password
aspetto-titolo = Aspetto
aspetto-desktop = Desktop
aspetto-tema = Tema
desktop-dms = DankMaterialShell
desktop-noctalia = Noctalia
tema-scuro = Scuro
tema-chiaro = Chiaro
privacy-titolo = Privacy
privacy-meteo = Mostra il meteo
privacy-posizione = Rileva la posizione in automatico
privacy-portali = Riconosci le reti che chiedono una pagina di accesso
privacy-apri = Cosa viene inviato?
privacy-dettagli = Il meteo e la posizione automatica usano servizi su Internet; il riconoscimento delle reti con pagina di accesso contatta un indirizzo di prova. Puoi cambiare queste scelte in qualsiasi momento nelle impostazioni.
aggiornamenti-titolo = Aggiornamenti
aggiornamenti-controllo = Controlla gli aggiornamenti ogni giorno
aggiornamenti-blocco = Impedisci lo spegnimento durante gli aggiornamenti
pronto-titolo = Tutto pronto
pronto-testo = Premi Concludi: il computer si riavvia e potrai accedere con il tuo account.
concludi-in-corso = Creazione dell'account e applicazione delle scelte…

## Avanzamento

fase-preparazione = Preparazione del sistema…
fase-partizioni = Preparazione del disco…
fase-pacchetti = Installazione dei pacchetti…
fase-configurazione = Configurazione del sistema…
fase-fine = Ultimi ritocchi…
avanzamento-preparazione = Preparazione del sistema…
avanzamento-partizioni = Preparazione del disco…
avanzamento-pacchetti = Installazione dei pacchetti…
avanzamento-configurazione = Configurazione del sistema…
avanzamento-fine = Ultimi ritocchi…

## Controlli del computer

controllo-uefi-ok = ✓ Avviato in modalità UEFI
controllo-uefi-avviso = ! Modalità di avvio non verificata
controllo-uefi-blocca = ✕ Non avviato in modalità UEFI
controllo-ram-ok = ✓ Memoria sufficiente
controllo-ram-avviso = ! Memoria appena sufficiente
controllo-ram-blocca = ✕ Memoria insufficiente: servono almeno 4 GiB
controllo-disco_adatto-ok = ✓ Disco adatto trovato
controllo-disco_adatto-avviso = ! Il disco più grande basta appena
controllo-disco_adatto-blocca = ✕ Nessun disco da almeno 24 GiB
controllo-alimentazione-ok = ✓ Alimentatore collegato
controllo-alimentazione-avviso = ! Collega l'alimentatore prima di installare
controllo-alimentazione-blocca = ✕ Alimentazione insufficiente

## Robustezza della password

password-debole = Password debole
password-media = Password discreta
password-robusta = Password robusta
password-regola = Almeno 8 caratteri; poi ripetila nel campo successivo.
manca-titolo = Per continuare, inserisci:

## Errori

errore-demone = Il servizio di installazione non risponde. Nuovo tentativo in corso…
errore-template = Impossibile caricare la pagina. Nuovo tentativo in corso…
errore-protocollo = Il servizio di installazione non è compatibile con questa procedura.
errore-non_permesso = Operazione non permessa in questa fase.
errore-occupato = È già in corso un'altra operazione. Attendi.
errore-interno = Il servizio di installazione ha avuto un errore interno.
errore-parametri = Dati non validi.
errore-riga_troppo_lunga = Richiesta troppo lunga.
errore-json_non_valido = Richiesta non valida.
errore-metodo_sconosciuto = Operazione sconosciuta.
errore-campo_mancante = Campo obbligatorio.
errore-campo_non_valido = Valore non valido.
errore-bios = Il controllo del computer ha rilevato un avvio in modalità BIOS. Lumora si installa solo in modalità UEFI: riavvia il computer e attivala nelle impostazioni del firmware.
errore-uefi = Il computer deve essere avviato in modalità UEFI.
errore-uefi_necessario = Il computer deve essere avviato in modalità UEFI.
errore-ram = Il computer ha meno di 4 GiB di memoria: Lumora non si può installare.
errore-ram_insufficiente = Memoria insufficiente: servono almeno 4 GiB.
errore-disco_adatto = Nessun disco da almeno 24 GiB: Lumora non si può installare.
errore-alimentazione = Collega l'alimentatore prima di installare.
errore-piano_non_valido = Le scelte dell'installazione non sono complete.
errore-profilo_non_disponibile = Questo tipo di installazione non è disponibile.
errore-hostname_non_valido = Nome del computer non valido.
errore-lingua_non_valida = Lingua non disponibile.
errore-tastiera_non_valida = Tastiera non disponibile.
errore-fuso_non_valido = Fuso orario non disponibile.
errore-disco_non_trovato = Il disco scelto non è più disponibile.
errore-disco_avvio = Questo è il disco da cui è stato avviato il computer.
errore-disco_avvio_non_identificato = Impossibile riconoscere il supporto di installazione.
errore-password_corta = La password deve avere almeno 8 caratteri.
errore-password_non_valida = La password contiene caratteri non ammessi.
errore-password_diverse = Le due password non coincidono ancora.
errore-nome_utente_non_valido = Nome utente non valido: da 1 a 32 caratteri tra lettere minuscole, cifre, - e _, iniziando con una lettera o _.
errore-nome_utente_riservato = Questo nome utente è riservato al sistema: scegline un altro.
errore-nome_utente_vuoto = Scrivi un nome utente.
errore-nome_utente_caratteri = Nel nome utente non si possono usare questi caratteri: { $caratteri }
errore-nome_utente_spazi = Il nome utente non può contenere spazi: al loro posto usa - o _.
errore-nome_utente_maiuscole = Il nome utente ha lettere maiuscole ({ $caratteri }): scrivilo tutto in minuscolo.
errore-nome_utente_inizio = Il nome utente non può cominciare con «{ $caratteri }».
errore-nome_utente_lungo = Il nome utente è troppo lungo: al massimo 32 caratteri.
errore-account_non_valido = I dati dell'account non sono validi.
errore-account_mancante = L'account non è stato creato: ricontrolla i dati e riprova.
errore-preferenze_non_valide = Le preferenze scelte non sono valide.
errore-preferenze_esistenti_non_valide = Le impostazioni già presenti non si leggono.
errore-preferenze_mancanti = Le preferenze non sono state applicate.
errore-ssid_non_valido = Nome della rete non valido.
errore-rete_non_trovata = Rete non trovata. Cerca di nuovo.
errore-password_errata = La password non è corretta: scrivila di nuovo e premi Connetti.
errore-connessione_scaduta = La rete non ha risposto in tempo. Riprova.
errore-repository_irraggiungibile = Il server dei pacchetti di Lumora non risponde.
errore-mirror_irraggiungibile = Il server dei pacchetti di Arch Linux non risponde.
errore-nessun_supporto = Nessuna chiavetta USB trovata: inseriscine una e riprova.
errore-archinstall = Il programma di installazione ha dato un errore e non ha finito il suo lavoro.
errore-pacman_init = Il gestore dei pacchetti del supporto non si è avviato.
errore-preparazione = Il sistema di installazione non si è preparato.
errore-ora_non_sincronizzata = L'orologio del computer non si è sincronizzato.
errore-casuale = Impossibile generare dati casuali.
errore-hash_root = Impossibile preparare l'account di amministrazione.
errore-configurazione = Impossibile preparare la configurazione dell'installazione.
errore-file_configurazione = Impossibile scrivere la configurazione dell'installazione.
errore-file_credenziali = Impossibile preparare le credenziali dell'installazione.
errore-simulazione = La simulazione del sistema installato non è riuscita.
errore-sistema_non_montato = Il sistema installato non è raggiungibile.
errore-registri = I log dell'installazione non sono stati copiati.
errore-limine_senza_voce = Nel menu di avvio manca Lumora.
errore-kernel_mancante = Il kernel non è stato installato correttamente.
errore-luks_mancante = La cifratura del disco non è configurata.
errore-fstab_senza_uuid = La tabella dei file system è incompleta.
errore-snapper_mancante = Le istantanee del sistema non sono configurate.
errore-snapshot_installazione_senza_voce = Nel menu di avvio manca l'istantanea dell'installazione.
