# Prints the code of the shell scripts named, with what cannot hold a command
# left out: comments, the text of quotes but their command substitutions,
# arithmetic, case items' patterns, declarations' names and the regular
# expressions of [[ ]]. CI's package check reads the programs called from it.
# Usage: perl .ci/shell-code.pl SCRIPT...
use strict;
use warnings;

# The index of the ")" that closes the "(" at START of TEXT.
sub closing {
    my ($text, $start) = @_;
    my $depth = 0;
    for (my $j = $start; $j < length $text; $j++) {
        my $d = substr($text, $j, 1);
        $depth++ if $d eq "(";
        $depth-- if $d eq ")";
        return $j if $depth == 0;
    }
    return length($text) - 1;
}

sub code {
    my ($text) = @_;
    my ($out, $i, $n, $double, $word_start) = ("", 0, length $text, 0, 1);
    while ($i < $n) {
        my $c = substr($text, $i, 1);
        my $two = substr($text, $i, 2);
        if (substr($text, $i, 3) eq '$((' || $two eq "((") {
            my $open = $c eq '$' ? $i + 1 : $i;
            $out .= "0";
            $i = closing($text, $open) + 1;
            $word_start = 0;
            next;
        }
        if ($two eq '$(') {
            my $end = closing($text, $i + 1);
            $out .= '$(' . code(substr($text, $i + 2, $end - $i - 2)) . ')';
            $i = $end + 1;
            $word_start = 0;
            next;
        }
        if ($c eq "\\") { $out .= $double ? "" : substr($text, $i, 2); $i += 2; next }
        if ($double) {
            $double = 0, $out .= '"' if $c eq '"';
            $i++;
            next;
        }
        if ($c eq "'") {
            my $end = index($text, "'", $i + 1);
            $end = $n - 1 if $end < 0;
            $out .= "''";
            $i = $end + 1;
            $word_start = 0;
            next;
        }
        if ($c eq '"') { $double = 1; $out .= $c; $i++; $word_start = 0; next }
        if ($c eq "#" && $word_start) {
            my $end = index($text, "\n", $i);
            $i = $end < 0 ? $n : $end;
            next;
        }
        $out .= $c;
        $i++;
        $word_start = $c =~ /[\s;|&(){}]/ ? 1 : 0;
    }
    # A case item's patterns, at the start of its line; the names that a
    # declaration declares; a regular expression that [[ matches.
    $out =~ s/^\s*[^\s()]+(?:\s*\|\s*[^\s()]+)*\)(?=\s)//mg;
    $out =~ s/\b(?:local|declare|readonly)\b[^;\n]*//g;
    $out =~ s/=~\s*\S+//g;
    return $out;
}

local $/;
while (my $text = <>) { print code($text) }
