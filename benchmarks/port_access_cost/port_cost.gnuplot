# Draws the per-access cost by path from emulated_pc.sh's port_cost.dat:
#   gnuplot -e "data='build/tests/emulated_pc/work/port_cost.dat'; output='docs/port_cost.png'" \
#       benchmarks/port_access_cost/port_cost.gnuplot
set terminal pngcairo size 720,380 font "Liberation Sans,10"
set bmargin 4
set output output
set title "One port access on QEMU's emulated PC (TCG): the library beside the bare operation"
set ylabel "ns per call (log scale)"
set logscale y
set yrange [50:300000]
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set key top left horizontal maxrows 1 width -2
set grid ytics
set xtics noenhanced
plot data using 4:xticlabels(sprintf("%s\n%s", stringcolumn(2), substr(stringcolumn(3), 1, 10))) title "bare operation", \
     '' using 5 title "library function", \
     '' using 7 title "through the program's binding"
