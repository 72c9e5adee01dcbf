# Messages that format numbers, the same for our Fluent library (bench_fluent) and for the
# JavaScript one (fluent_numeri.mjs). Every message takes the number $n.

file = { $n ->
    [one] un file
   *[other] { $n } file
}
spazio = { NUMBER($n, maximumFractionDigits: 1) } GiB liberi
avanzamento = Avanzamento: { NUMBER($n, minimumFractionDigits: 2, maximumFractionDigits: 2) }
numero = { $n }
