// Reading statistics of the product. Brisa replaces this file with its disabled stub.
window.emos3 = window.emos3 || { send: function () {} };
window.emos3.send({ content: "Biologie entdecken 7" });
