// Tells the test program that the page's module scripts have run.
document.documentElement.dataset.pronto = "1";
