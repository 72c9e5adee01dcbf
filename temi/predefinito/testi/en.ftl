### English texts of the default theme.

## Header and navigation

motto-orvela = Orvela lights the flame,
motto-mondo = the world carries it on,
motto-sempre = Lumora stays, always.

indietro = Back
continua = Continue
installa = Install
concludi = Finish
riavvia = Restart
salva-log = Save the logs to a USB stick
salva-log-in-corso = Saving the logs to the USB stick…
log-salvato = ✓ Logs saved to the USB stick: install.log (the installation's log), cfg.json (its settings) and demone.log (the service's log). You can take it out now.
riprova = Try again

## Installation

benvenuto-titolo = Welcome to Lumora
benvenuto-testo = We'll guide you through the installation: it takes a few steps and a few minutes.
controlli-titolo = Computer check
controlli-in-corso = Checking the computer…
lingua-titolo = Language and keyboard
lingua-etichetta = Language
tastiera-etichetta = Keyboard
fuso-etichetta = Time zone
lingua-solo-sistema = This wizard is available only in Italian and English, and goes on in English; the chosen language will be the one of the installed system.
rete-titolo = Network
rete-testo = Lumora downloads its packages from the Internet during the installation. With a network cable plugged in, it connects by itself.
rete-pronta = Connected: the package server can be reached.
rete-aggiorna = Search again
rete-password = Network password
rete-connetti = Connect
rete-connessione = Connecting to { $ssid }…
rete-protetta = Secured
rete-attiva = Connected
rete-aperta = Open
rete-segnale = Signal
manca-rete = To continue, choose a Wi-Fi network below and press Connect.
reti-ricerca = Searching for Wi-Fi networks…
reti-vuote = No Wi-Fi network found. Plug in a network cable or search again.
reti-ricerca-fallita = The search for Wi-Fi networks did not work. Press “Search again” to try once more, or plug in a network cable.
disco-titolo = Disk
disco-testo = Choose the disk to install Lumora on. Everything on it will be erased.
disco-etichetta = Disk
disco-windows = Contains Windows, which will be erased.
disco-dati = Contains data, which will be erased.
dischi-vuoti = No suitable disk found: Lumora needs at least 24 GiB.
manca-disco = Choose a disk to continue.
disco-scelto = Chosen disk:
cifratura-etichetta = Encrypt the disk
cifratura-nota = The encryption password is asked for every time the computer starts, before Lumora loads. If you forget it, the data cannot be recovered.
cifratura-password = Encryption password
cifratura-conferma = Repeat the password
cifratura-regola = At least 8 characters; then type it again in the next field. At every start you will type it with the { $tastiera ->
    [it] Italian (it)
    [us] US (us)
    [gb] UK (gb)
    [de] German (de)
    [fr] French (fr)
    [es] Spanish (es)
    [ch] Swiss (ch)
   *[other] “{ $tastiera }”
} keyboard layout chosen under “Language and keyboard”: use only characters that layout types, with no emoji or pasted text.
manca-password-cifratura = an encryption password
manca-conferma-cifratura = the encryption password a second time
riepilogo-titolo = Summary
riepilogo-lingua = { $lingua ->
    [it_IT] Italiano
    [en_US] English
    [de_DE] Deutsch
    [fr_FR] Français
    [es_ES] Español
   *[other] { $lingua }
}
riepilogo-cifratura-etichetta = Encryption
riepilogo-cifratura = { $cifratura ->
    [true] Yes, with a password
   *[other] No
}
riepilogo-disco = { $nome }, { $dimensione } ({ $percorso })
riepilogo-avviso = All data on the disk { $nome }, { $dimensione } ({ $percorso }), will be erased. Press Install to begin.
installazione-titolo = Installing Lumora
installazione-testo = Keep the computer switched on and plugged in: this takes a few minutes.
installazione-stato = Starting the installation…
fine-titolo = Installation complete
fine-testo = Lumora is installed. Press Restart and, when the screen goes dark, remove the installation medium.
riavvio-in-corso = Restarting the computer…
errore-titolo = { $codice ->
    [bios] This computer is not ready for Lumora
    [uefi] This computer is not ready for Lumora
    [ram] This computer is not ready for Lumora
    [disco_adatto] This computer is not ready for Lumora
    [alimentazione] This computer is not ready for Lumora
    [demone] The installation service stopped answering
   *[other] The installation stopped
}
errore-fase = Phase
errore-fase-valore = { $fase ->
    [preparazione] Preparation
    [partizioni] Disk
    [pacchetti] Packages
    [configurazione] Configuration
    [fine] Finishing touches
   *[other] —
}
errore-messaggio = The installation did not succeed.
errore-causa = { $messaggio ->
    [errore-archinstall] Save the logs to a USB stick, so that whoever helps you can see what happened; then restart the computer and try again.
   *[other] { "" }
}

## First boot

ciao-titolo = Hello!
ciao-testo = A few more choices and your computer is ready.
account-titolo = Your account
account-nome-completo = Full name
account-nome-utente = User name
account-nome-utente-nota = Suggested from your name: you can change it as you like.
account-nome-utente-regola = Use 1 to 32 characters among lower-case letters, digits, - and _, starting with a letter or _.
account-password = Password
account-conferma = Repeat the password
manca-nome-completo = your full name
manca-nome-utente = a user name
manca-password = a password
manca-conferma = the password a second time
account-accesso-automatico = Log in automatically, without a password
aspetto-titolo = Appearance
aspetto-desktop = Desktop
aspetto-tema = Theme
desktop-dms = DankMaterialShell
desktop-noctalia = Noctalia
tema-scuro = Dark
tema-chiaro = Light
privacy-titolo = Privacy
privacy-meteo = Show the weather
privacy-posizione = Detect the location automatically
privacy-portali = Recognise networks that ask for a sign-in page
privacy-apri = What is sent?
privacy-dettagli = Weather and automatic location use online services; recognising networks with a sign-in page contacts a test address. You can change these choices at any time in the settings.
aggiornamenti-titolo = Updates
aggiornamenti-controllo = Check for updates every day
aggiornamenti-blocco = Prevent switching off while updates are installed
pronto-titolo = All set
pronto-testo = Press Finish: the computer restarts and you can log in with your account.
concludi-in-corso = Creating your account and applying your choices…

## Progress

fase-preparazione = Preparing the system…
fase-partizioni = Preparing the disk…
fase-pacchetti = Installing the packages…
fase-configurazione = Configuring the system…
fase-fine = Finishing touches…
avanzamento-preparazione = Preparing the system…
avanzamento-partizioni = Preparing the disk…
avanzamento-pacchetti = Installing the packages…
avanzamento-configurazione = Configuring the system…
avanzamento-fine = Finishing touches…

## Computer check

controllo-uefi-ok = ✓ Booted in UEFI mode
controllo-uefi-avviso = ! Boot mode not verified
controllo-uefi-blocca = ✕ Not booted in UEFI mode
controllo-ram-ok = ✓ Enough memory
controllo-ram-avviso = ! Memory is only just enough
controllo-ram-blocca = ✕ Not enough memory: at least 4 GiB are needed
controllo-disco_adatto-ok = ✓ Suitable disk found
controllo-disco_adatto-avviso = ! The largest disk is only just big enough
controllo-disco_adatto-blocca = ✕ No disk of at least 24 GiB
controllo-alimentazione-ok = ✓ Charger plugged in
controllo-alimentazione-avviso = ! Plug in the charger before installing
controllo-alimentazione-blocca = ✕ Not enough power

## Password strength

password-debole = Weak password
password-media = Fair password
password-robusta = Strong password
password-regola = At least 8 characters; then type it again in the next field.
manca-titolo = To continue, enter:

## Errors

errore-demone = The installation service is not answering. Trying again…
errore-template = The page could not be loaded. Trying again…
errore-protocollo = The installation service does not match this wizard.
errore-non_permesso = This is not allowed at this step.
errore-occupato = Another operation is running. Please wait.
errore-interno = The installation service ran into an internal error.
errore-parametri = Invalid data.
errore-riga_troppo_lunga = Request too long.
errore-json_non_valido = Invalid request.
errore-metodo_sconosciuto = Unknown operation.
errore-campo_mancante = Required field.
errore-campo_non_valido = Invalid value.
errore-bios = The computer check found that this computer was booted in BIOS mode. Lumora installs only in UEFI mode: restart the computer and turn UEFI on in the firmware settings.
errore-uefi = The computer must be booted in UEFI mode.
errore-uefi_necessario = The computer must be booted in UEFI mode.
errore-ram = This computer has less than 4 GiB of memory: Lumora cannot be installed.
errore-ram_insufficiente = Not enough memory: at least 4 GiB are needed.
errore-disco_adatto = No disk of at least 24 GiB: Lumora cannot be installed.
errore-alimentazione = Plug in the charger before installing.
errore-piano_non_valido = The installation choices are incomplete.
errore-profilo_non_disponibile = This kind of installation is not available.
errore-hostname_non_valido = Invalid computer name.
errore-lingua_non_valida = Language not available.
errore-tastiera_non_valida = Keyboard not available.
errore-fuso_non_valido = Time zone not available.
errore-disco_non_trovato = The chosen disk is no longer available.
errore-disco_avvio = This is the disk the computer was booted from.
errore-disco_avvio_non_identificato = The installation medium could not be recognised.
errore-password_corta = The password needs at least 8 characters.
errore-password_non_valida = The password contains characters that are not allowed.
errore-password_diverse = The two passwords do not match yet.
errore-nome_utente_non_valido = Not a valid user name: 1 to 32 characters among lower-case letters, digits, - and _, starting with a letter or _.
errore-nome_utente_riservato = This user name is reserved for the system: choose another one.
errore-nome_utente_vuoto = Type a user name.
errore-nome_utente_caratteri = These characters cannot be used in a user name: { $caratteri }
errore-nome_utente_spazi = A user name cannot contain spaces: use - or _ instead.
errore-nome_utente_maiuscole = The user name has capital letters ({ $caratteri }): write it all in lower case.
errore-nome_utente_inizio = A user name cannot begin with “{ $caratteri }”.
errore-nome_utente_lungo = The user name is too long: 32 characters at most.
errore-account_non_valido = The account details are not valid.
errore-account_mancante = The account was not created: check the details and try again.
errore-preferenze_non_valide = The chosen preferences are not valid.
errore-preferenze_esistenti_non_valide = The settings already present cannot be read.
errore-preferenze_mancanti = The preferences were not applied.
errore-ssid_non_valido = Invalid network name.
errore-rete_non_trovata = Network not found. Search again.
errore-password_errata = The password is not correct: type it again and press Connect.
errore-connessione_scaduta = The network did not answer in time. Try again.
errore-repository_irraggiungibile = The Lumora package server does not answer.
errore-mirror_irraggiungibile = The Arch Linux package server does not answer.
errore-nessun_supporto = No USB stick found: insert one and try again.
errore-archinstall = The installer ran into an error and did not finish its work.
errore-pacman_init = The package manager of the medium did not start.
errore-preparazione = The installation system could not be prepared.
errore-ora_non_sincronizzata = The computer's clock did not synchronise.
errore-casuale = Random data could not be generated.
errore-hash_root = The administrator account could not be prepared.
errore-configurazione = The installation settings could not be prepared.
errore-file_configurazione = The installation settings could not be written.
errore-file_credenziali = The installation credentials could not be prepared.
errore-simulazione = The simulation of the installed system did not succeed.
errore-sistema_non_montato = The installed system cannot be reached.
errore-registri = The installation logs were not copied.
errore-limine_senza_voce = Lumora is missing from the boot menu.
errore-kernel_mancante = The kernel was not installed correctly.
errore-luks_mancante = Disk encryption is not set up.
errore-fstab_senza_uuid = The file-system table is incomplete.
errore-snapper_mancante = System snapshots are not set up.
errore-snapshot_installazione_senza_voce = The installation snapshot is missing from the boot menu.
